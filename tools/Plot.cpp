#include "Plot.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "RunSupport.h"

namespace {

const char* const kUsage =
    "usage: wobble plot TRACE.csv [-o OUT.png] [--title TEXT] [--size WxH]\n"
    "Draws the trace of 'wobble run --trace' as a PNG chart: volume, pressure and\n"
    "balls, kinetic energy, and the lowest and highest node over the steps (made by gnuplot).\n"
    "  -o        the chart (default: TRACE with .png instead of .csv)\n"
    "  --title   the chart's title (default: the trace's file name)\n"
    "  --size    picture size in pixels (default 1200x800)\n";

/// Columns the chart needs, as `wobble run --trace` names them.
const char* const kColumns[] = {"step",           "pressure",      "volume",        "balls",
                                "kinetic_energy", "lowest_node_y", "highest_node_y"};
constexpr int kColumnCount = 7;
/// More points than this are thinned to every n-th row; a chart cannot show more.
constexpr std::size_t kMaxPoints = 20000;

struct Trace {
    std::vector<std::vector<double>> rows;  ///< values in kColumns order
    long long firstBadStep = -1;            ///< first step with a value that is not finite
};

std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

bool readTrace(const std::string& fileName, Trace& trace, std::string& error) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        error = "cannot open " + fileName + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    if (!std::getline(in, line)) {
        error = fileName + ": the file is empty, not a trace of 'wobble run --trace'";
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> header = splitCsv(line);
    int index[kColumnCount];
    for (int c = 0; c < kColumnCount; ++c) {
        index[c] = -1;
        for (std::size_t h = 0; h < header.size(); ++h)
            if (header[h] == kColumns[c]) index[c] = static_cast<int>(h);
        if (index[c] < 0) {
            error = fileName + ":1: no column '" + kColumns[c] + "': not a trace of 'wobble run --trace'";
            return false;
        }
    }
    int lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string> fields = splitCsv(line);
        if (fields.size() != header.size()) {
            error = fileName + ":" + std::to_string(lineNumber) + ": " + std::to_string(fields.size()) +
                    " fields, the header has " + std::to_string(header.size());
            return false;
        }
        std::vector<double> row(kColumnCount);
        bool finite = true;
        for (int c = 0; c < kColumnCount; ++c) {
            const std::string& text = fields[index[c]];
            char* end = nullptr;
            row[c] = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0') {
                error = fileName + ":" + std::to_string(lineNumber) + ": " + kColumns[c] + " is not a number: '" +
                        text.substr(0, 40) + "'";
                return false;
            }
            if (!std::isfinite(row[c])) finite = false;
        }
        if (!std::isfinite(row[0])) {
            error = fileName + ":" + std::to_string(lineNumber) + ": the step is not a number";
            return false;
        }
        if (!finite && trace.firstBadStep < 0) trace.firstBadStep = static_cast<long long>(row[0]);
        trace.rows.push_back(std::move(row));
    }
    if (trace.rows.empty()) {
        error = fileName + ": the trace has no rows";
        return false;
    }
    return true;
}

/// A gnuplot string in single quotes: only the quote itself needs doubling;
/// control characters are dropped.
std::string gnuplotString(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 32) continue;
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The chart's script. Every file name in it is one of our own temporary
/// names; of the user's words only the title goes in, as a quoted string.
std::string chartScript(const std::string& data, const std::string& output, const std::string& title, int width,
                        int height) {
    std::ostringstream s;
    s << "set terminal pngcairo size " << width << "," << height << " font 'sans,10' noenhanced\n"
      << "set output '" << output << "'\n"
      << "set datafile separator ' '\n"
      << "set datafile missing 'NaN'\n"
      << "set multiplot layout 2,2 title " << gnuplotString(title) << " font 'sans,13'\n"
      << "set grid\n"
      << "set key top right opaque\n"
      << "set xlabel 'step'\n"
      << "set style data lines\n"
      << "set title 'Volume of the body'\n"
      << "set ylabel 'volume (model units^3)'\n"
      << "plot '" << data << "' using 1:3 lw 2 lc rgb '#c0392b' title 'volume'\n"
      << "set title 'Pressure factor and balls'\n"
      << "set ylabel 'pressure factor'\n"
      << "set y2label 'balls'\n"
      << "set ytics nomirror\n"
      << "set y2tics\n"
      << "set yrange [0:*]\n"
      << "set y2range [0:*]\n"
      << "plot '" << data << "' using 1:2 lw 2 lc rgb '#2c3e50' title 'pressure', '' using 1:4 axes x1y2 lw 1 "
      << "lc rgb '#2980b9' title 'balls'\n"
      << "set autoscale y\n"
      << "unset y2label\n"
      << "unset y2tics\n"
      << "set ytics mirror\n"
      << "set title 'Kinetic energy of the body'\n"
      << "set ylabel 'energy'\n"
      << "plot '" << data << "' using 1:5 lw 2 lc rgb '#8e44ad' title 'kinetic energy'\n"
      << "set title 'Lowest and highest node'\n"
      << "set ylabel 'height (model units)'\n"
      << "plot '" << data << "' using 1:7 lw 2 lc rgb '#27ae60' title 'highest', '' using 1:6 lw 2 "
      << "lc rgb '#d35400' title 'lowest'\n"
      << "unset multiplot\n"
      << "set output\n";
    return s.str();
}

}  // namespace

int plotCommand(int argc, char** argv) {
    std::string input, output, title;
    int width = 1200, height = 800;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        const bool takesValue = arg == "-o" || arg == "--output" || arg == "--title" || arg == "--size";
        if (takesValue) {
            if (i + 1 >= argc) {
                std::cerr << "wobble plot: " << arg << " needs a value\n";
                return 2;
            }
            const std::string value = argv[++i];
            if (arg == "--title") {
                title = value;
            } else if (arg == "--size") {
                long long w = 0, h = 0;
                const std::size_t x = value.find('x');
                if (x == std::string::npos || !parseCount(value.substr(0, x).c_str(), w) ||
                    !parseCount(value.substr(x + 1).c_str(), h) || w < 200 || h < 150 || w > 8000 || h > 8000) {
                    std::cerr << "wobble plot: --size needs a size like 1200x800 (at least 200x150), not '" << value
                              << "'\n";
                    return 2;
                }
                width = static_cast<int>(w);
                height = static_cast<int>(h);
            } else {
                output = value;
            }
        } else if (input.empty() && !arg.empty() && arg[0] != '-') {
            input = arg;
        } else {
            std::cerr << "wobble plot: unknown argument '" << arg << "'\n" << kUsage;
            return 2;
        }
    }
    if (input.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (output.empty()) {
        const std::string ext = ".csv";
        output = input.size() > ext.size() && input.compare(input.size() - ext.size(), ext.size(), ext) == 0
                     ? input.substr(0, input.size() - ext.size()) + ".png"
                     : input + ".png";
    }
    if (title.empty()) title = baseName(input);

    Trace trace;
    std::string error;
    if (!readTrace(input, trace, error)) {
        std::cerr << "wobble plot: " << error << "\n";
        return 1;
    }
    if (trace.firstBadStep >= 0)
        std::cerr << "wobble plot: the trace holds values that are not finite from step " << trace.firstBadStep
                  << " on; they are left out of the chart\n";

    // Our own files in a private directory: the data, the script, gnuplot's
    // messages and the chart before it is moved into place.
    const char* base = std::getenv("TMPDIR");
    std::string dirPattern = std::string(base && *base ? base : "/tmp") + "/wobble-plot-XXXXXX";
    std::vector<char> dirBuffer(dirPattern.begin(), dirPattern.end());
    dirBuffer.push_back('\0');
    if (!mkdtemp(dirBuffer.data())) {
        std::cerr << "wobble plot: cannot make a temporary directory: " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::string dir = dirBuffer.data();
    const std::string data = dir + "/trace.dat", script = dir + "/chart.gp", chart = dir + "/chart.png",
                      log = dir + "/gnuplot.log";
    auto cleanUp = [&]() {
        for (const std::string& f : {data, script, chart, log}) std::remove(f.c_str());
        rmdir(dir.c_str());
    };

    const std::size_t stride = (trace.rows.size() + kMaxPoints - 1) / kMaxPoints;
    {
        std::FILE* f = std::fopen(data.c_str(), "w");
        if (!f) {
            std::cerr << "wobble plot: cannot write " << data << ": " << std::strerror(errno) << "\n";
            cleanUp();
            return 1;
        }
        for (std::size_t r = 0; r < trace.rows.size(); ++r) {
            if (r % stride != 0 && r + 1 != trace.rows.size()) continue;
            for (int c = 0; c < kColumnCount; ++c) {
                const double v = trace.rows[r][c];
                if (std::isfinite(v))
                    std::fprintf(f, c ? " %.9g" : "%.9g", v);
                else
                    std::fputs(" NaN", f);
            }
            std::fputc('\n', f);
        }
        std::ofstream(script) << chartScript(data, chart, title, width, height);
        if (std::fclose(f) != 0) {
            std::cerr << "wobble plot: cannot write " << data << "\n";
            cleanUp();
            return 1;
        }
    }
    if (!runProgram({"gnuplot", script}, log, error)) {
        std::ifstream said(log);
        std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
        if (error.find("cannot start") == 0) error += " (install gnuplot, e.g. the package gnuplot-nox)";
        std::cerr << "wobble plot: " << error.substr(0, error.find(" (its messages")) << "\n" << text.substr(0, 2000);
        cleanUp();
        return 1;
    }
    // Moved into place only when complete; across file systems, copied.
    if (std::rename(chart.c_str(), output.c_str()) != 0) {
        std::ifstream from(chart, std::ios::binary);
        const std::string temp = output + ".part";
        std::ofstream to(temp, std::ios::binary);
        to << from.rdbuf();
        to.close();
        if (!from || !to || std::rename(temp.c_str(), output.c_str()) != 0) {
            std::cerr << "wobble plot: cannot write " << output << ": " << std::strerror(errno) << "\n";
            std::remove(temp.c_str());
            cleanUp();
            return 1;
        }
    }
    cleanUp();
    std::cerr << "wobble plot: " << trace.rows.size() << " steps drawn to " << output << "\n";
    return 0;
}
