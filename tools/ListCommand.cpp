// wobble list: the user's tables (the playground's keys, the settings, the
// material values, the trace's columns) as plain text or as the Markdown tables of the docs,
// which are made from it (scripts/update-doc-tables.sh).

#include "tools/ListCommand.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "playground/Keys.h"
#include "playground/Settings.h"
#include "playground/Trace.h"
#include "sim/Material.h"
#include "tools/CommandLine.h"

namespace {

// %g gives at most six significant digits and drops trailing zeros: 0.5 prints as "0.5", 1e5 as
// "100000", 1e6 as "1e+06".
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

/// Rows of cells printed as a Markdown table or as aligned text.
void printTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                bool markdown) {
    // Markdown: each row becomes "| a | b |", and a rule of one "---|" per header column follows
    // the header. For example, {"key","does"} gives "| key | does |" and then "|---|---|".
    if (markdown) {
        auto line = [](const std::vector<std::string>& cells) {
            std::string out = "|";
            for (const std::string& c : cells) out += " " + c + " |";
            std::printf("%s\n", out.c_str());
        };
        line(header);
        std::string rule = "|";
        for (std::size_t i = 0; i < header.size(); ++i) rule += "---|";
        std::printf("%s\n", rule.c_str());
        for (const auto& r : rows) line(r);
        return;
    }
    // Column widths come from the header and from every cell except each row's last. The last
    // column is never padded, so long help text does not widen the table.
    std::vector<std::size_t> width(header.size(), 0);
    for (std::size_t i = 0; i < header.size(); ++i) width[i] = header[i].size();
    for (const auto& r : rows)
        for (std::size_t i = 0; i + 1 < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
    auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i)
            out += i + 1 < cells.size() ? cells[i] + std::string(width[i] - cells[i].size() + 2, ' ') : cells[i];
        std::printf("%s\n", out.c_str());
    };
    line(header);
    for (const auto& r : rows) line(r);
}

// Backticks are added only for Markdown, so the plain text stays free of markup.
std::string code(const std::string& text, bool markdown) { return markdown ? "`" + text + "`" : text; }

void listKeys(bool markdown) {
    std::vector<std::vector<std::string>> rows;
    for (const playground::KeyRow& k : playground::keyTable()) {
        // "both" needs every bit of kBothShells to be set; any other mask shows as "desktop".
        const bool both = (k.shells & playground::kBothShells) == playground::kBothShells;
        rows.push_back({code(k.name, markdown), k.help, both ? "both" : "desktop"});
    }
    printTable({"key", "does", "where"}, rows, markdown);
}

void listSettings(bool markdown) {
    std::vector<std::vector<std::string>> rows;
    for (const playground::Setting& s : playground::settingTable()) {
        // The first matching case wins: a switch, then a range relative to the body's gas, then
        // low to high. For example, low 0.1, high 10 and logarithmic give "0.1 to 10 (by
        // factors)"; timesBodyGas 4 gives "0 to 4 times the body's".
        const std::string range =
            s.isSwitch           ? "a check box: on or off"
            : s.timesBodyGas > 0 ? "0 to " + number(s.timesBodyGas) + " times the body's"
                                 : number(s.low) + " to " + number(s.high) + (s.logarithmic ? " (by factors)" : "");
        const std::string name =
            code(s.name, markdown) + (s.oldName ? " (once " + code(s.oldName, markdown) + ")" : "");
        rows.push_back({name, s.help, s.unit, s.startsAs, range});
    }
    printTable({"setting", "what it does", "unit", "starts as", "slider"}, rows, markdown);
}

void listMaterial(bool markdown) {
    std::vector<std::vector<std::string>> rows;
    // A default-constructed Material supplies the "shipped" column through each row's getter.
    const Material shipped;
    for (const MaterialValue& v : materialTable()) {
        // For example, leastIncluded false, least 0, most 1 and whole give "above 0 to 1, whole".
        const std::string limits = std::string(v.leastIncluded ? "from " : "above ") + number(v.least) + " to " +
                                   number(v.most) + (v.whole ? ", whole" : "");
        rows.push_back({code(v.name, markdown), v.help, v.unit, number(v.get(shipped)), limits});
    }
    printTable({"value", "what it does", "unit", "shipped", "may be"}, rows, markdown);
}

void listColumns(bool markdown) {
    // "step" comes first because traceColumns() does not list it.
    std::vector<std::vector<std::string>> rows = {{code("step", markdown), "the step just done"}};
    for (const playground::TraceColumn& c : playground::traceColumns())
        rows.push_back({code(c.name, markdown), c.help});
    printTable({"column", "what it holds"}, rows, markdown);
}

const char* const kListAbout =
    R"(print the user's tables: the playground's keys, the settings, the material values, the trace's columns
The same tables the playground, the web page and the docs are made from.)";
const char* const kListNotes = R"(Example:
  wobble list settings)";

}  // namespace

void addListCommand(CLI::App& app, int& status) {
    // Both values are held by shared pointers, because the option bindings and the callback use
    // them after addListCommand returns.
    auto which = std::make_shared<std::string>();
    auto markdown = std::make_shared<bool>(false);
    CLI::App* list = addCommand(app, "list", kListAbout, kListNotes);
    list->add_option("TABLE", *which, "keys, settings, material or columns")
        ->required()
        ->check(oneOf({"keys", "settings", "material", "columns"}, "table"));
    list->add_flag("--markdown", *markdown, "as a Markdown table, as the docs show it");
    // Each of the four names the TABLE check allows has its own branch here. The status is 0
    // whichever table was printed.
    list->callback([which, markdown, &status] {
        if (*which == "keys") listKeys(*markdown);
        if (*which == "settings") listSettings(*markdown);
        if (*which == "material") listMaterial(*markdown);
        if (*which == "columns") listColumns(*markdown);
        status = 0;
    });
}
