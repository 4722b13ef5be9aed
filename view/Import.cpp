// Model files imported while the window stays live: `wobble mesh import`
// runs as a child process writing into a private folder; its report's
// lines drive the progress bar, and what it found (the gas, the outline
// the body keeps) reaches the panel. A quit during an import ends the
// child and removes its folder.

#include <fstream>
#include <string>
#include <vector>

#include "io/MeshFile.h"
#include "view/Shell.h"

namespace view {
namespace {

/// The lines `wobble mesh import` reports, one per stage, for the progress bar.
constexpr int kImportStages = 7;
/// An outline kept below this share, front or side, is worth a warning.
constexpr double kOutlineWarning = 0.8;

std::vector<std::string> lines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) all.push_back(line);
    return all;
}

/// What the import found, for the panel, and whether the body keeps its
/// outline poorly (its lowest overlap below kOutlineWarning).
std::string report(const std::vector<std::string>& said, bool& poorOutline) {
    std::string found;
    poorOutline = false;
    for (const std::string& line : said) {
        if (line.rfind("gas ", 0) == 0 || line.rfind("shape kept", 0) == 0 || line.rfind("note:", 0) == 0)
            found += (found.empty() ? "" : "\n") + line;
        double first = 1, second = 1, third = 1, fourth = 1;
        if (std::sscanf(line.c_str(),
                        "shape kept (outline overlap with the body as built, front and side): %lf and "
                        "%lf with the first ball after %*d steps, %lf and %lf",
                        &first, &second, &third, &fourth) == 4)
            poorOutline = std::min({first, second, third, fourth}) < kOutlineWarning;
    }
    return found;
}

}  // namespace

void startImport(Shell& s, const std::string& model) {
    if (s.import) {
        say(s, "one import at a time: " + s.import->model + " is still importing");
        return;
    }
    auto im = std::make_unique<Import>();
    im->model = model;
    std::string error;
    if (!im->folder.create("wobble-view", error) ||
        !im->child.start({"/proc/self/exe", "mesh", "import", model, "-o", im->meshFile()}, im->logFile(), false,
                         error)) {
        say(s, model + ": cannot import: " + error);
        return;
    }
    s.import = std::move(im);
    s.importReport.clear();
    s.importWarning = false;
    say(s, "importing " + model);
}

void finishImport(Shell& s) {
    bool ok = false;
    if (!s.import || !s.import->child.ended(ok)) return;
    Import& im = *s.import;
    const std::vector<std::string> said = lines(im.logFile());
    if (ok) {
        MeshParse mesh = loadMeshFile(im.meshFile());
        if (mesh.body) {
            useBody(s, std::move(*mesh.body), im.model);
            s.importReport = report(said, s.importWarning);
            say(s, "imported " + im.model);
        } else {
            say(s, mesh.error);
        }
    } else {
        // The importer's own one-line message.
        std::string why = said.empty() ? im.model + ": the import ended without a word" : said.back();
        for (const std::string& line : said)
            if (line.rfind("wobble mesh import: ", 0) == 0) why = line;
        say(s, why);
    }
    s.import.reset();  // its folder goes with it
}

void stopImport(Shell& s) {
    if (!s.import) return;
    s.import->child.stop();
    s.import.reset();
}

float importProgress(const Shell& s, std::string& lastLine) {
    if (!s.import) return 0.0f;
    const std::vector<std::string> said = lines(s.import->logFile());
    lastLine = said.empty() ? "reading " + s.import->model : said.back();
    return std::min(1.0f, float(said.size()) / kImportStages);
}

}  // namespace view
