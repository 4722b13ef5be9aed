/*
 * Helpers shared by the headless commands: parsing a whole count, reading an events file with a
 * one-line message on failure, a progress bar on standard error, starting an external program and
 * waiting for it, and writing a scene's state as text. The progress bar expects update calls as
 * the count grows, then one finish to end its line. writeState prints the scene line first, then
 * every node, then the balls.
 */
#include "RunSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "sim/Scene.h"

// Passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

bool parseCount(const char* text, long long& value) {
    // An empty text would otherwise pass as 0, since strtoll stops at the terminator with nothing
    // read.
    if (!*text || *text == '-') return false;
    char* end = nullptr;
    // Cleared first because strtoll sets errno only on overflow (ERANGE), which then fails the
    // parse.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0) return false;
    value = v;
    return true;
}

bool readEvents(const std::string& fileName, std::vector<SceneEvent>& events, const char* command) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        std::cerr << command << ": cannot open events file " << fileName << ": " << std::strerror(errno) << "\n";
        return false;
    }
    std::string error;
    if (parseEvents(in, fileName, events, error)) return true;
    std::cerr << error << "\n";
    return false;
}

ProgressBar::ProgressBar(long long total, const char* unit)
    : total_(total > 0 ? total : 1), unit_(unit), shown_(isatty(STDERR_FILENO) != 0) {}

void ProgressBar::update(long long done) {
    if (!shown_) return;
    // Past the total clamps to 1000; e.g. 37 of 200 gives 185, so 7 of 40 marks filled and 18%
    // shown.
    const int permille = static_cast<int>(1000 * std::min(done, total_) / total_);
    // Redrawing only on a new permille keeps a long run to at most about a thousand writes.
    if (permille == lastPermille_) return;
    lastPermille_ = permille;
    const int width = 40;
    const int filled = permille * width / 1000;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%% %lld/%lld %s", filled, "########################################",
                 width - filled, "", permille / 10, done, total_, unit_);
    std::fflush(stderr);
    open_ = true;
}

void ProgressBar::finish() {
    if (open_) std::fputc('\n', stderr);
    open_ = false;
}

bool runProgram(const std::vector<std::string>& argv, const std::string& logFile, std::string& error) {
    std::vector<char*> args;
    // posix_spawnp takes char*; the strings in argv stay alive until the spawn is done.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads nothing from the terminal, so it cannot stop to wait for input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!logFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard error is pointed at the same open log, so both streams land in one file.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    int status = 0;
    // A signal interrupting the wait is not a failure; the wait is retried.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "waiting for " + argv[0] + " failed: " + std::strerror(errno);
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFEXITED(status))
        error = argv[0] + " failed with exit status " + std::to_string(WEXITSTATUS(status));
    else
        error = argv[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
    if (!logFile.empty()) error += " (its messages are in " + logFile + ")";
    return false;
}

namespace {

void writeBody(std::FILE* out, const char* kind, int i, const Node& n) {
    std::fprintf(out, "%s %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", kind, i, n.position.x, n.position.y,
                 n.position.z, n.velocity.x, n.velocity.y, n.velocity.z, n.force.x, n.force.y, n.force.z);
}

}  // namespace

void writeState(std::FILE* out, const Scene& scene) {
    // A heavy ball is written as one ball line from heavyBall, with the count fixed at 1.
    const bool heavy = scene.variant.ballKind == BallKind::Heavy;
    std::fprintf(out, "scene %.9g %.9g %d\n", scene.pressure, scene.volume, heavy ? 1 : scene.ballCount());
    for (int i = 0; i < scene.nodeCount(); ++i) writeBody(out, "node", i, scene.nodes()[i]);
    if (heavy)
        writeBody(out, "ball", 0, scene.heavyBall());
    else
        for (int i = 0; i < scene.ballCount(); ++i) writeBody(out, "ball", i, scene.balls()[i]);
}
