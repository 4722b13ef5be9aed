// `wobble plot`: a run's trace becomes a PNG chart; a file that is no trace
// is refused and no picture is left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/PngFile.h"
#include "tests/ReadPng.h"
#include "tests/tools/ToolTestSupport.h"

TEST(Plot, ATraceBecomesAValidPngChart) {
    TempDir dir;
    const Finished run = runWobble({"run", "--mesh", std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh", "--steps",
                                    "600", "--trace", dir.file("trace.csv")});
    ASSERT_EQ(run.status, 0) << run.output;
    const Finished plot = runWobble({"plot", dir.file("trace.csv"), "--title", "it's a 'test'"});
    ASSERT_EQ(plot.status, 0) << plot.output;
    const std::string png = dir.file("trace.png");
    EXPECT_EQ(readFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
    RgbImage image;
    std::string error;
    ASSERT_TRUE(readPng(png, image, error)) << error;  // every row decodes
    EXPECT_EQ(image.width, 1200);
    EXPECT_EQ(image.height, 800);
    // Four panels of coloured lines on white, not an empty page.
    std::set<int> colours;
    for (std::size_t i = 0; i < image.pixels.size(); i += 3)
        colours.insert(image.pixels[i] << 16 | image.pixels[i + 1] << 8 | image.pixels[i + 2]);
    EXPECT_GT(colours.size(), 20u);
    const Finished sized = runWobble({"plot", dir.file("trace.csv"), "-o", dir.file("small.png"), "--size", "400x300"});
    ASSERT_EQ(sized.status, 0) << sized.output;
    ASSERT_TRUE(readPng(dir.file("small.png"), image, error)) << error;
    EXPECT_EQ(image.width, 400);
}

/// A trace written before the programs' contact line had its column still
/// makes the ledger's chart: the line reads as 0 there.
TEST(Plot, AnOlderTraceWithoutTheProgramsContactColumnStillCharts) {
    TempDir dir;
    const Finished run = runWobble({"run", "--mesh", std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh", "--steps",
                                    "200", "--trace", dir.file("trace.csv")});
    ASSERT_EQ(run.status, 0) << run.output;
    // Drop the column from every row, as the older writer had it.
    std::istringstream in(readFile(dir.file("trace.csv")));
    std::string line, older;
    int drop = -1;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        if (drop < 0)
            drop =
                static_cast<int>(std::find(fields.begin(), fields.end(), "programs_contact_energy") - fields.begin());
        ASSERT_LT(drop, static_cast<int>(fields.size()));
        fields.erase(fields.begin() + drop);
        for (std::size_t i = 0; i < fields.size(); ++i) older += (i ? "," : "") + fields[i];
        older += "\n";
    }
    std::ofstream(dir.file("older.csv")) << older;
    const Finished plot = runWobble({"plot", dir.file("older.csv"), "--ledger", "-o", dir.file("older.png")});
    ASSERT_EQ(plot.status, 0) << plot.output;
    RgbImage image;
    std::string error;
    EXPECT_TRUE(readPng(dir.file("older.png"), image, error)) << error;
}

/// A trace written before its columns were renamed (the inflate factor was
/// `pressure`) draws the chart its renamed twin draws, to the byte.
TEST(Plot, ATraceWithTheColumnsOldNamesChartsAsItsRenamedTwin) {
    TempDir dir;
    const std::string old = readFile(std::string(WOBBLE_SOURCE_DIR) + "/tests/tools/fixtures/trace_with_old_names.csv");
    ASSERT_EQ(old.rfind("step,pressure,", 0), 0u);
    std::ofstream(dir.file("renamed.csv")) << "step,inflate," + old.substr(old.find(',', 5) + 1);
    for (const char* name : {"trace_with_old_names", "renamed"}) {
        const std::string trace = std::string(name) == "renamed"
                                      ? dir.file("renamed.csv")
                                      : std::string(WOBBLE_SOURCE_DIR) + "/tests/tools/fixtures/" + name + ".csv";
        const Finished f = runWobble({"plot", trace, "--title", "a trace", "-o", dir.file(std::string(name) + ".png")});
        ASSERT_EQ(f.status, 0) << f.output;
    }
    EXPECT_EQ(readFile(dir.file("trace_with_old_names.png")), readFile(dir.file("renamed.png")));
}

TEST(Plot, AFileThatIsNoTraceIsRefused) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    for (const Case& c :
         {Case{"other.csv", "a,b\n1,2\n", "no column 'step'"}, Case{"empty.csv", "", "the file is empty"},
          Case{"short.csv", "step,pressure,volume,balls,kinetic_energy,lowest_node_y,highest_node_y\n1,2,3\n",
               "short.csv:2: 3 fields, the header has 7"},
          Case{"words.csv", "step,pressure,volume,balls,kinetic_energy,lowest_node_y,highest_node_y\n1,2,x,1,1,1,1\n",
               "words.csv:2: volume is not a number: 'x'"}}) {
        std::ofstream(dir.file(c.name)) << c.text;
        const Finished f = runWobble({"plot", dir.file(c.name), "-o", dir.file("chart.png")});
        EXPECT_EQ(f.status, 1) << c.name;
        EXPECT_NE(f.output.find(c.expected), std::string::npos) << f.output;
        EXPECT_FALSE(fileExists(dir.file("chart.png"))) << c.name;
    }
}

namespace {

/// How many pixels of the chart have exactly colour `rgb`.
int pixelsOf(const RgbImage& image, int rgb) {
    int n = 0;
    for (std::size_t i = 0; i < image.pixels.size(); i += 3)
        n += (image.pixels[i] << 16 | image.pixels[i + 1] << 8 | image.pixels[i + 2]) == rgb;
    return n;
}

/// A trace of `rows` steps with one ball all the way; the volume is not a
/// number from step `badFrom` on (none when 0).
std::string traceText(int rows, int badFrom) {
    std::string text = "step,inflate,volume,balls,kinetic_energy,lowest_node_y,highest_node_y\n";
    for (int s = 1; s <= rows; ++s)
        text += std::to_string(s) + ",0.5," + (badFrom && s >= badFrom ? "nan" : std::to_string(10 + s % 7)) +
                ",1,0.25,0,3\n";
    return text;
}

}  // namespace

TEST(Plot, ABlowUpIsMarkedOnTheChart) {
    TempDir dir;
    for (int badFrom : {0, 60}) {
        std::ofstream(dir.file("run.csv")) << traceText(100, badFrom);
        const Finished f = runWobble({"plot", dir.file("run.csv"), "-o", dir.file("run.png")});
        ASSERT_EQ(f.status, 0) << f.output;
        RgbImage image;
        std::string error;
        ASSERT_TRUE(readPng(dir.file("run.png"), image, error)) << error;
        // The dashed red line through every panel, and its words.
        if (badFrom)
            EXPECT_GT(pixelsOf(image, 0xe00000), 4 * 100) << "no red mark of the blow-up";
        else
            EXPECT_EQ(pixelsOf(image, 0xe00000), 0);
        EXPECT_EQ(f.output.find("not finite from step 60") != std::string::npos, badFrom != 0) << f.output;
    }
}

TEST(Plot, OneBallAllTheWayIsDrawnBelowTheFrame) {
    // The balls' line must not be hidden in the panel's top edge: with one
    // ball all the way its row lies well inside the panel.
    TempDir dir;
    std::ofstream(dir.file("run.csv")) << traceText(100, 0);
    ASSERT_EQ(runWobble({"plot", dir.file("run.csv")}).status, 0);
    RgbImage image;
    std::string error;
    ASSERT_TRUE(readPng(dir.file("run.png"), image, error)) << error;
    int longest = 0, row = -1;  // the row with most of the line's colour
    for (int y = 0; y < image.height; ++y) {
        int n = 0;
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
            n += (p[0] << 16 | p[1] << 8 | p[2]) == 0x2980b9;
        }
        if (n > longest) longest = n, row = y;
    }
    ASSERT_GT(longest, image.width / 4) << "the balls' line is not drawn";
    // The panel is the top right quarter; its frame lies near the top of it.
    EXPECT_GT(row, image.height / 8) << "the line runs along the frame";
}

// The temporary folder's name reaches gnuplot as a quoted string: a quote
// in TMPDIR neither breaks the script nor runs a command of its own.
TEST(Plot, AQuoteInTheTemporaryFolderIsData) {
    TempDir dir;
    const std::string balloon = std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh";
    const std::string tmp = dir.file("q'; system 'touch injected'; print '");
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    const Finished run = runWobble({"run", "--mesh", balloon, "--steps", "20", "--trace", dir.file("trace.csv")});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::vector<std::string>> commands = {
        {"plot", dir.file("trace.csv"), "-o", dir.file("chart.png")},
        {"sweep", balloon, "--x", "time-step=0.01:0.02:2", "--y", "drag=0:0.1:2", "--steps", "5", "-o",
         dir.file("map")},
    };
    for (const std::vector<std::string>& args : commands) {
        std::vector<std::string> argv = {WOBBLE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        const Finished f = runToEnd(argv, {"TMPDIR=" + tmp}, dir.path());
        EXPECT_EQ(f.status, 0) << args[0] << ": " << f.output;
        EXPECT_FALSE(fileExists(dir.file("injected"))) << args[0];
    }
    EXPECT_EQ(readFile(dir.file("chart.png")).substr(0, 4), "\x89PNG");
    EXPECT_EQ(readFile(dir.file("map.png")).substr(0, 4), "\x89PNG");
}
