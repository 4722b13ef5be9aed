// The desktop playground's panel and help: the readout and the plots, the
// buttons of the key table's actions, a slider for every setting and for
// the material values that have one (their tables in playground/Settings.h
// and sim/Material.h, shared with the page), Undo, and the body's file.

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "model/OutputFiles.h"
#include "playground/Settings.h"
#include "stage/Stage.h"
#include "view/Shell.h"

namespace view {
namespace {

using playground::Action;
using playground::Playground;

/// Room for a slider's name, in pixels: "stiffness scale" and "rest length factor" fit.
constexpr float kSliderLabelWidth = 140.0f;
/// Colours of the panel's warnings and messages.
const ImVec4 kGuardColour(1.0f, 0.45f, 0.35f, 1.0f);
// s.message and the compare notice use this amber; kGuardColour's red is kept for the guard
// message, torn skins, the lost copy and the import warning.
const ImVec4 kMessageColour(1.0f, 0.85f, 0.4f, 1.0f);
/// The compared copy's curves: the ghost's pale green.
const ImVec4 kGhostCurveColour(0.6f, 1.0f, 0.7f, 1.0f);

/// The run's curve with the copy's over it on one scale (the copy's alone
/// when the run has none).
void plotPair(const char* id, const std::vector<float>& run, const std::vector<float>& copy, const char* label,
              const ImVec2& size) {
    // Both curves share one range so the copy lies over the run at the same scale; non-finite
    // samples are skipped so a NaN or infinity cannot stretch or spoil the range.
    float low = FLT_MAX, high = -FLT_MAX;
    for (const std::vector<float>* curve : {&run, &copy})
        for (const float v : *curve)
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
    // With no finite sample at all (both curves empty or all NaN) low stays above high, so the
    // range falls back to 0..0 here and to 0..1 on the next line.
    if (low > high) low = high = 0.0f;
    // A flat curve would give PlotLines a range of zero height: every sample 2.5 widens to
    // 2.5..3.5 and draws as a line along the bottom.
    if (low == high) high = low + 1.0f;
    // The run's top-left corner is saved so the copy can be drawn into the same rectangle
    // afterwards.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PlotLines(id, run.data(), int(run.size()), 0, label, low, high, size);
    if (copy.empty()) return;
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // The copy goes into the run's rectangle with a transparent frame so the run's line shows
    // through, under its own id so ImGui keeps the two widgets apart; the cursor then returns
    // below the run's plot so later items do not overlap it.
    ImGui::SetCursorScreenPos(at);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_PlotLines, kGhostCurveColour);
    ImGui::PlotLines((std::string(id) + "copy").c_str(), copy.data(), int(copy.size()), 0, nullptr, low, high, size);
    // Two colours were pushed, the frame and the line, so two are popped.
    ImGui::PopStyleColor(2);
    ImGui::SetCursorScreenPos(after);
}

// Turns the stage's colour for a body into an opaque ImGui colour, so a body's readout line and
// its volume curve share the colour stage::bodyCurveColour gives it.
ImVec4 curveColour(int body) {
    const glm::vec3 c = stage::bodyCurveColour(body);
    return ImVec4(c.r, c.g, c.b, 1.0f);
}

/// Each body's curve on its own scale, in the body's colour, one over the other.
void plotBodies(const char* id, const std::vector<std::vector<float>>& curves, const char* label, const ImVec2& size) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImVec2 after = at;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        // Unlike plotPair, each body gets its own range, so a small body's volume still fills the
        // plot's height; the curves' heights are therefore not comparable with each other.
        float low = FLT_MAX, high = -FLT_MAX;
        for (const float v : curves[i])
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        if (low > high) low = high = 0.0f;
        if (low == high) high = low + 1.0f;
        // Every curve starts from the same saved corner, so all are stacked in one rectangle.
        ImGui::SetCursorScreenPos(at);
        ImGui::PushStyleColor(ImGuiCol_PlotLines, curveColour(int(i)));
        // Only the first curve paints the frame background and carries the label; later ones use a
        // transparent frame so the curves under them stay visible.
        if (i > 0) ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
        ImGui::PlotLines((std::string(id) + std::to_string(i)).c_str(), curves[i].data(), int(curves[i].size()), 0,
                         i == 0 ? label : nullptr, low, high, size);
        // Pops exactly what was pushed: the line colour, plus the frame colour when i > 0.
        ImGui::PopStyleColor(i > 0 ? 2 : 1);
        after = ImGui::GetCursorScreenPos();
    }
    // The cursor ends below the last plot; with no curves at all it stays at the saved corner and
    // no room is taken.
    ImGui::SetCursorScreenPos(after);
}

/// A button for `action`, labelled with its words and its key.
bool actionButton(Action action, const char* label = nullptr) {
    // The label lets a button show its state while the key's name still comes from the key table:
    // label "Run" with a row named N gives "Run (N)".
    const playground::KeyRow* row = playground::findAction(action);
    const std::string text = std::string(label ? label : row->label) + " (" + row->name + ")";
    return ImGui::Button(text.c_str());
}

/// A tooltip on the last item: the help, the unit and where the value starts.
void explain(const char* help, const char* unit, const char* startsAs = nullptr) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24.0f);
    ImGui::TextUnformatted(help);
    // The unit is always shown and the start only when startsAs is given, so explain(h, "m")
    // prints just "in m".
    ImGui::TextDisabled("in %s%s%s", unit, startsAs ? "; starts as " : "", startsAs ? startsAs : "");
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

/// The slider of setting `setting` (a check box for a physical term's
/// switch); a change is kept for Undo when the slider is let go.
void settingSlider(Shell& s, const playground::Setting& setting, Drag& drag) {
    Playground& p = *s.playground;
    // The slider's upper end can depend on the current world through sliderHigh, so it is worked
    // out again each frame.
    const float low = float(setting.low), high = float(playground::sliderHigh(setting, p.world()));
    bool moved = false;
    double chosen = 0.0;
    // A switch is stored as a setting where any non-zero value reads as on; a toggle goes on the
    // Undo list at once, since a check box has no drag to wait for, and only when setSetting
    // accepts it.
    if (setting.isSwitch) {
        bool on = p.setting(setting.name) != 0.0;
        const double before = on ? 1.0 : 0.0;
        if (ImGui::Checkbox(setting.label, &on) && p.setSetting(setting.name, on ? 1.0 : 0.0))
            s.changes.push_back({false, setting.name, before});
        explain(setting.help, setting.unit, setting.startsAs);
        return;
    }
    // Whole-number settings use an int slider and are widened back to double: a stored 3.7 shows
    // as 3, and becomes 3 only if the slider is moved.
    if (setting.whole) {
        int value = int(p.setting(setting.name));
        moved = ImGui::SliderInt(setting.label, &value, int(low), int(high));
        if (moved) chosen = value;
    } else {
        float value = float(p.setting(setting.name));
        // Logarithmic settings use ImGui's logarithmic mapping, giving each decade the same slider
        // travel.
        moved = ImGui::SliderFloat(setting.label, &value, low, high, "%.4g",
                                   setting.logarithmic ? ImGuiSliderFlags_Logarithmic : 0);
        if (moved) chosen = value;
    }
    // A value typed into the slider (Ctrl+click) may be any number: the
    // playground takes it only as every other door does, or says why not.
    std::string why;
    // When setSetting refuses a value its reason is shown as a message, and nothing is added to
    // the Undo list for this frame.
    if (moved && !p.setSetting(setting.name, chosen, &why)) say(s, why);
    explain(setting.help, setting.unit, setting.startsAs);
    // The setting is remembered when the slider becomes active, and on release after an edit that
    // one value is pushed, so a whole drag is undone in a single step rather than frame by frame.
    if (ImGui::IsItemActivated()) drag.before = p.setting(setting.name);
    if (ImGui::IsItemDeactivatedAfterEdit()) s.changes.push_back({false, setting.name, drag.before});
}

/// A slider of the body's material; the body is built again with the new
/// value once the slider is let go (building it on every move would restart
/// the body at each frame of the drag).
void materialSlider(Shell& s, const MaterialValue& value, Drag& drag) {
    Playground& p = *s.playground;
    const double now = value.get(p.world().body().material);
    // drag.value follows the body's material only while the slider is idle; during a drag it holds
    // the slider's own position, because the material is not changed until release.
    if (!drag.active) drag.value = float(now);
    ImGui::SliderFloat(value.label, &drag.value, float(value.sliderLow), float(value.sliderHigh), "%.4g");
    explain(value.help, value.unit);
    // Whether the slider is held is read back after drawing it, so the next frame knows whether to
    // keep the dragged value.
    drag.active = ImGui::IsItemActive();
    // Nothing is rebuilt until the frame in which the slider is released after an edit.
    if (!ImGui::IsItemDeactivatedAfterEdit()) return;
    std::string error;
    if (p.setMaterial(value.name, drag.value, error)) {
        // now was read from the body before this release, so Undo restores the value the body was
        // last built with.
        s.changes.push_back({true, value.name, now});
        char text[240];
        // The sentence plus a name fits in 240 bytes; snprintf cuts a longer one short instead of
        // writing past the buffer.
        std::snprintf(text, sizeof text,
                      "built the body again with %s %.4g, from its start; the gas, gravity, the stiffness scale and "
                      "the balls' settings stay",
                      value.name, double(drag.value));
        say(s, text);
    } else {
        say(s, error);
    }
}

/// Takes back the newest change of a setting or a material value.
void undo(Shell& s) {
    if (s.changes.empty()) return;
    // The change is copied before pop_back, because back() refers to the element being removed.
    const Change c = s.changes.back();
    s.changes.pop_back();
    std::string error;
    // Each change records its kind: material values go back through setMaterial, which builds the
    // body again, and settings go back through setSetting.
    if (c.material)
        s.playground->setMaterial(c.name, c.before, error);
    else
        s.playground->setSetting(c.name, c.before, &error);
    char text[160];
    std::snprintf(text, sizeof text, "undone: %s back to %.4g", c.name.c_str(), c.before);
    // An error from either setter replaces the "undone" line; the change is popped either way, so
    // a refused undo is not tried again.
    say(s, error.empty() ? text : error);
}

// Local time as year, month and day, a dash, then hours, minutes and seconds, so the file names
// sort by time; the 15 characters fit easily in 32 bytes.
std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", std::localtime(&now));
    return text;
}

/// Writes the body with its material as a mesh file in the working directory.
void saveBody(Shell& s) {
    // The name has no folder, so the file lands in the process's current working directory.
    const std::string name = "wobble-view-" + timeStamp() + ".mesh";
    std::string error;
    if (writeFileAtomically(name, s.playground->meshText(), error))
        say(s, "saved the body as " + name);
    else
        say(s, "the body was not saved: " + error);
}

/// One body of a world of several: its name in its curve's colour, its volume and gas.
void bodyLine(const playground::BodyReadout& b, int i) {
    // The body's curve colour ties this line to its curve in the plots; the trailing comma appears
    // only when a "torn at" line follows.
    ImGui::PushStyleColor(ImGuiCol_Text, curveColour(i));
    ImGui::TextWrapped("%d %s: volume %.4g, gas pressure %.4g%s", i + 1, b.name.c_str(), b.volume, b.insidePressure,
                       b.tornAt >= 0 ? "," : "");
    ImGui::PopStyleColor();
    // tornAt is negative while the skin holds; otherwise it is the step of the tear, shown in the
    // warning colour.
    if (b.tornAt < 0) return;
    ImGui::PushStyleColor(ImGuiCol_Text, kGuardColour);
    ImGui::Text("torn at step %lld", b.tornAt);
    ImGui::PopStyleColor();
}

void readout(Shell& s, const playground::Readout& r) {
    Playground& p = *s.playground;
    const double perStep = s.stepSeconds;
    ImGui::Text("step %lld   %s   speed x%g", r.step, r.paused ? "paused" : "running", p.clock().speed);
    // stepSeconds is the time one step took: 0.002 s shows as 2.000 ms and, with 10,000 nodes, as
    // 200.0 ns per node; with no nodes 0 is shown instead of dividing by zero.
    ImGui::Text("%.0f fps   step %.3f ms   %.1f ns/node", s.fps, perStep * 1e3,
                r.nodes > 0 ? perStep * 1e9 / r.nodes : 0.0);
    // With several bodies each gets its own line; with one or none the totals are shown, and the
    // tear warning is read from the first body when there is one.
    if (r.bodies.size() > 1) {
        for (std::size_t i = 0; i < r.bodies.size(); ++i) bodyLine(r.bodies[i], int(i));
    } else {
        ImGui::Text("volume %.4g   gas pressure %.4g", r.volume, r.insidePressure);
        if (!r.bodies.empty() && r.bodies[0].tornAt >= 0) {
            ImGui::PushStyleColor(ImGuiCol_Text, kGuardColour);
            ImGui::Text("the skin tore at step %lld: the gas is out", r.bodies[0].tornAt);
            ImGui::PopStyleColor();
        }
    }
    ImGui::Text("inflate factor %.3g%s", r.pressure, r.inflating ? " (inflating)" : "");
    ImGui::Text("kinetic energy %.4g   balls %d", r.kineticEnergy, r.balls);
    if (r.ballsGone > 0) {
        ImGui::SameLine();
        ImGui::TextDisabled("(%d left the scene)", r.ballsGone);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("a ball farther than %g units from the middle has rolled off the floor and is taken out",
                              double(p.world().escapeRadius()));
    }
    ImGui::Text("lowest node %.3f   highest %.3f", r.lowest, r.highest);
    // The substep is the time step divided by the number of substeps: 0.01 with 4 substeps shows
    // 0.0025.
    ImGui::Text("substep %.4g (time step %.4g / %d)", r.timeStep / r.substeps, r.timeStep, r.substeps);
    // Read from every spring: twice a second is enough for a hint.
    const double now = ImGui::GetTime();
    // stableAt and stable live in the shell, so the estimate survives between frames and is worked
    // out at most once every half second.
    if (now - s.stableAt > 0.5) {
        s.stable = p.world().stableSubstep();
        s.stableAt = now;
    }
    // Only a finite estimate is shown; otherwise the hint line is left out.
    if (std::isfinite(s.stable)) ImGui::TextDisabled("stable substep about %.4g now", s.stable);
    // A negative grabbed means no node is held.
    if (r.grabbed >= 0) ImGui::Text("holding node %d", r.grabbed);
}

// Most buttons send the key table's action through p.act, so each behaves as its key; StepOnce,
// Screenshot, Video and Help are handled here instead.
void actions(Shell& s, const playground::Readout& r) {
    Playground& p = *s.playground;
    if (actionButton(Action::PauseOrRun, r.paused ? "Run" : "Pause")) p.act(Action::PauseOrRun);
    ImGui::SameLine();
    if (actionButton(Action::StepOnce)) {
        // Pausing first keeps the world on the stepped frame instead of letting it run on.
        p.setPaused(true);
        p.stepOnce();
    }
    ImGui::SameLine();
    if (actionButton(Action::Reset)) p.act(Action::Reset);
    if (actionButton(Action::DropBall)) p.act(Action::DropBall);
    ImGui::SameLine();
    if (actionButton(Action::InflateOrDeflate, r.inflating ? "Deflate" : "Inflate")) p.act(Action::InflateOrDeflate);
    if (actionButton(Action::KickSideways)) p.act(Action::KickSideways);
    ImGui::SameLine();
    if (actionButton(Action::KickUp)) p.act(Action::KickUp);
    if (actionButton(Action::Slower)) p.act(Action::Slower);
    ImGui::SameLine();
    if (actionButton(Action::Faster)) p.act(Action::Faster);
    ImGui::SameLine();
    if (actionButton(Action::CameraBack)) p.act(Action::CameraBack);
    // Only a flag is set here; reading the pixels is left to whatever checks screenshotWanted.
    if (actionButton(Action::Screenshot)) s.screenshotWanted = true;
    ImGui::SameLine();
    // The label follows the encoder, so the same button starts and stops a recording through
    // toggleVideo.
    if (actionButton(Action::Video, s.video.encoder.running() ? "Stop video" : "Video")) toggleVideo(s);
    ImGui::SameLine();
    if (actionButton(Action::Help)) s.showHelp = !s.showHelp;
}

/// Back and forth along the kept steps: the timeline, a step back or on, the end.
void timeline(Shell& s) {
    Playground& p = *s.playground;
    // Three step counts drive the section; now below end means the view has gone back into the
    // kept history.
    const long long earliest = p.earliestStep(), end = p.timelineEnd(), now = p.totalSteps();
    // While two runs are compared, the slider, the step back and the jump to the end are disabled;
    // stepping on sits outside these blocks and stays enabled.
    ImGui::BeginDisabled(p.comparing());
    ImGui::TextWrapped("step %lld of %lld: it can go back to step %lld (%lld steps, %.3g model time units)", now, end,
                       earliest, now - earliest, p.timeline().timeBack());
    long long at = now;
    ImGui::SetNextItemWidth(kPanelWidth - 30.0f);
    // at starts as now, so only a move to another step pauses and jumps there, and a failing goTo
    // leaves its reason in the message.
    if (ImGui::SliderScalar("##timeline", ImGuiDataType_S64, &at, &earliest, &end, "step %lld") && at != now) {
        std::string error;
        p.setPaused(true);
        if (!p.goTo(at, error)) s.message = error;
    }
    if (actionButton(Action::StepBack)) {
        std::string error;
        if (!p.stepBack(error)) s.message = error;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (actionButton(Action::StepOnce)) {
        p.setPaused(true);
        p.stepOnce();
    }
    ImGui::SameLine();
    // The jump to the end is offered only when behind it and not comparing.
    ImGui::BeginDisabled(p.comparing() || now == end);
    if (ImGui::Button("To the last step")) {
        std::string error;
        if (!p.goTo(end, error)) s.message = error;
    }
    ImGui::EndDisabled();
    // The note says either why the controls are grey or that stepping on replays kept steps.
    if (p.comparing())
        ImGui::TextDisabled("The timeline waits while two runs are compared.");
    else if (now < end)
        ImGui::TextWrapped("Stepping on goes through the kept steps again; any change here starts a new history.");
}

/// Freeze a copy, change something, and watch both; then keep one.
void compare(Shell& s) {
    Playground& p = *s.playground;
    if (!p.comparing()) {
        if (ImGui::Button("Compare: freeze a copy")) p.startCompare();
        ImGui::TextWrapped(
            "Then change any setting or material value: the run and the copy go on side by side from here, the copy "
            "drawn as a pale ghost over the body and as a green curve in the plots.");
    } else {
        ImGui::TextWrapped("Comparing since step %lld: the copy keeps the values it had.", p.compareFrom());
        if (p.ghostLostAt() >= 0) {
            ImGui::PushStyleColor(ImGuiCol_Text, kGuardColour);
            ImGui::TextWrapped("The copy's numbers were lost at step %lld; it stopped there.", p.ghostLostAt());
            ImGui::PopStyleColor();
        }
        if (ImGui::Button("Keep this run")) p.endCompare(false);
        ImGui::SameLine();
        // Keeping the copy is offered only when canKeepCopy allows it; keeping this run is always
        // offered.
        ImGui::BeginDisabled(!p.canKeepCopy());
        if (ImGui::Button("Keep the copy")) p.endCompare(true);
        ImGui::EndDisabled();
    }
    // The compare notice is shown whether or not a comparison is running.
    if (!p.compareNotice().empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, kMessageColour);
        ImGui::TextWrapped("%s", p.compareNotice().c_str());
        ImGui::PopStyleColor();
    }
}

}  // namespace

// Converts a playground colour to ImGui's packed form with the given alpha; the energy bands pass
// 0.85.
ImU32 colourOf(const playground::Colour& c, float alpha = 1.0f) {
    return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, alpha));
}

/// The ledger over the last steps: each energy a band, stacked; the line
/// of total plus lost over them in white, the total at the start dashed.
void energyPlot(const Playground& p, const ImVec2& size) {
    // playground::energyPlot supplies the bands, the balance and expected lines and the range;
    // this function only maps them to pixels.
    const playground::EnergyPlot plot = playground::energyPlot(p.ledgerHistory());
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The background is drawn even when there is too little data, so the plot's space is always
    // filled.
    draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), ImGui::GetColorU32(ImGuiCol_FrameBg));
    const std::size_t n = plot.steps.size();
    // A segment needs two steps; with fewer only the empty frame and the Dummy remain.
    if (n >= 2) {
        const float span = plot.high - plot.low;
        // x spreads step indexes over the width, the first at the left edge and the last at the
        // right; y puts plot.high at the top and plot.low at the bottom.
        auto x = [&](std::size_t i) { return at.x + size.x * float(i) / float(n - 1); };
        auto y = [&](float v) { return at.y + size.y * (1.0f - (v - plot.low) / span); };
        // About one quad per pixel across.
        const std::size_t stride = std::max<std::size_t>(1, n / std::size_t(size.x));
        for (const playground::EnergyPlot::Band& band : plot.bands)
            for (std::size_t i = 0; i + 1 < n; i += stride) {
                // j is held at the last step so the final quad reaches the right edge even when
                // stride does not divide the count.
                const std::size_t j = std::min(i + stride, n - 1);
                const ImVec2 quad[4] = {
                    {x(i), y(band.high[i])}, {x(j), y(band.high[j])}, {x(j), y(band.low[j])}, {x(i), y(band.low[i])}};
                draw->AddConvexPolyFilled(quad, 4, colourOf(band.colour, 0.85f));
            }
        // The balance and expected lines are drawn at every step, without the stride.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            draw->AddLine({x(i), y(plot.balance[i])}, {x(i + 1), y(plot.balance[i + 1])}, IM_COL32_WHITE, 2.0f);
            // i % 4 < 2 draws two segments and skips two, which makes the dashes.
            if (i % 4 < 2)
                draw->AddLine({x(i), y(plot.expected[i])}, {x(i + 1), y(plot.expected[i + 1])},
                              IM_COL32(255, 90, 80, 255), 1.0f);
        }
        // A faint zero line appears only when the range crosses zero.
        if (plot.low < 0.0f && plot.high > 0.0f)
            draw->AddLine({at.x, y(0.0f)}, {at.x + size.x, y(0.0f)}, IM_COL32(255, 255, 255, 90));
        char scale[64];
        std::snprintf(scale, sizeof scale, "%.3g", double(plot.high));
        draw->AddText({at.x + 2.0f, at.y}, IM_COL32(255, 255, 255, 200), scale);
        std::snprintf(scale, sizeof scale, "%.3g", double(plot.low));
        draw->AddText({at.x + 2.0f, at.y + size.y - ImGui::GetFontSize()}, IM_COL32(255, 255, 255, 200), scale);
    }
    // Dummy reserves the rectangle in the layout, since the draw-list calls do not move the
    // cursor.
    ImGui::Dummy(size);
}

/// The gas law's diagram of the selected body: its path of inside pressure
/// against volume, the outside pressure at its height, the curve
/// p V = constant of its gas now, and where it is now.
void gasLawDiagram(const Playground& p, const ImVec2& size) {
    const playground::GasLawPlot plot = playground::gasLawPlot(p.gasPath());
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), ImGui::GetColorU32(ImGuiCol_FrameBg));
    // The volume and pressure ranges from gasLawPlot map onto the rectangle; y clamps to 5% beyond
    // each edge, so far-off pressures stay near the border.
    auto x = [&](float v) { return at.x + size.x * (v - plot.volumeLow) / (plot.volumeHigh - plot.volumeLow); };
    auto y = [&](float q) {
        const float t = (q - plot.pressureLow) / (plot.pressureHigh - plot.pressureLow);
        return at.y + size.y * (1.0f - std::clamp(t, -0.05f, 1.05f));
    };
    // Clipping keeps the lines and the dot inside the rectangle; the labels are drawn after it is
    // popped.
    draw->PushClipRect(at, ImVec2(at.x + size.x, at.y + size.y), true);
    // The p V = constant curve is drawn first, in faint white, so the path is drawn over it.
    for (std::size_t i = 0; i + 1 < plot.curveVolume.size(); ++i)
        draw->AddLine({x(plot.curveVolume[i]), y(plot.curveInside[i])},
                      {x(plot.curveVolume[i + 1]), y(plot.curveInside[i + 1])}, IM_COL32(255, 255, 255, 150), 1.0f);
    const playground::Colour gas{0.78f, 0.45f, 0.95f}, outside{0.3f, 0.85f, 0.85f};
    // At each step both pressures are plotted at the same volume, so outside and inside share the
    // volume axis.
    for (std::size_t i = 0; i + 1 < plot.pathVolume.size(); ++i) {
        draw->AddLine({x(plot.pathVolume[i]), y(plot.pathOutside[i])},
                      {x(plot.pathVolume[i + 1]), y(plot.pathOutside[i + 1])}, colourOf(outside), 1.5f);
        draw->AddLine({x(plot.pathVolume[i]), y(plot.pathInside[i])},
                      {x(plot.pathVolume[i + 1]), y(plot.pathInside[i + 1])}, colourOf(gas), 2.0f);
    }
    // The dot appears only when there is a path.
    if (!plot.pathVolume.empty()) draw->AddCircleFilled({x(plot.now.volume), y(plot.now.inside)}, 4.0f, IM_COL32_WHITE);
    draw->PopClipRect();
    char label[96];
    std::snprintf(label, sizeof label, "p %.3g .. %.3g", double(plot.pressureLow), double(plot.pressureHigh));
    draw->AddText({at.x + 2.0f, at.y}, IM_COL32(255, 255, 255, 200), label);
    std::snprintf(label, sizeof label, "V %.3g .. %.3g", double(plot.volumeLow), double(plot.volumeHigh));
    draw->AddText({at.x + 2.0f, at.y + size.y - ImGui::GetFontSize()}, IM_COL32(255, 255, 255, 200), label);
    ImGui::Dummy(size);
}

/// Why it moves: the ledger stacked and listed, the gas law's diagram, the
/// skin's colouring, and the forces on the picked node.
void instruments(Shell& s, const playground::Readout& r) {
    Playground& p = *s.playground;
    // The energy plot and the gas law diagram share this size.
    const ImVec2 size(kPanelWidth - 30.0f, 110.0f);
    ImGui::TextUnformatted("Energy, stacked; white: total + lost");
    energyPlot(p, size);
    for (const playground::LedgerRow& row : playground::ledgerRows(r.ledger)) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(row.colour.r, row.colour.g, row.colour.b, 1.0f));
        ImGui::Text("%10.4g  %s", row.value, row.name);
        ImGui::PopStyleColor();
    }
    ImGui::Text("Gas law of body %d: inside (purple), outside (cyan)", r.selectedBody + 1);
    gasLawDiagram(p, size);
    ImGui::Text("V %.4g  p inside %.4g  outside %.4g  pV %.4g", double(r.gas.volume), double(r.gas.inside),
                double(r.gas.outside), double(r.gas.amount));
    int colouring = static_cast<int>(p.display().colouring);
    const char* const kColourings[] = {"none", "spring strain", "pressure"};
    // The combo's index follows the Colouring enum's order, as it is cast both ways; instead of
    // setting the choice, the Colouring action is repeated, at most three times, until the
    // colouring matches.
    if (ImGui::Combo("skin colour (x)", &colouring, kColourings, 3)) {
        // The key's steps round the choices, so a record keeps them as keys.
        for (int k = 0; k < 3 && static_cast<int>(p.display().colouring) != colouring; ++k) p.act(Action::Colouring);
    }
    // A negative picked means no node is picked; Pick none sets -1.
    if (r.picked < 0) {
        ImGui::TextDisabled("Ctrl+click a node to see the forces on it");
        return;
    }
    ImGui::Text("Forces on node %d (arrows from it):", r.picked);
    for (const playground::ForceRow& row : playground::forceRows(p.world(), r.picked)) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(row.colour.r, row.colour.g, row.colour.b, 1.0f));
        ImGui::Text("%9.4g  %s  (%.3g, %.3g, %.3g)", double(row.size), row.name.c_str(), double(row.force.x),
                    double(row.force.y), double(row.force.z));
        ImGui::PopStyleColor();
    }
    if (ImGui::Button("Pick none")) p.pick(-1);
}

void drawPanel(Shell& s) {
    Playground& p = *s.playground;
    // The readout is taken once per frame and passed to every section, so all of them show the
    // same step.
    const playground::Readout r = p.readout();
    const ImGuiIO& io = ImGui::GetIO();
    // The panel is pinned to the left edge, kPanelWidth wide and as tall as the display, on every
    // frame.
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(kPanelWidth, io.DisplaySize.y), ImGuiCond_Always);
    ImGui::Begin("Wobbleton playground", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
    // Sliders leave room for their names at their right.
    ImGui::PushItemWidth(-kSliderLabelWidth);
    // Every line of text breaks at the panel's edge rather than running past it.
    ImGui::PushTextWrapPos(0.0f);

    ImGui::TextWrapped("Body: %s (%s)", p.bodyName().c_str(), p.world().variant().name);
    ImGui::TextWrapped("%d nodes, %d springs and %d bending springs, %d faces, %d pinned", r.nodes, r.springs,
                       r.bendingSprings, r.triangles, r.pinned);
    // The progress bar appears only while an import runs; importProgress also hands back the
    // newest line of the import's log.
    if (s.import) {
        std::string line;
        const float done = importProgress(s, line);
        ImGui::ProgressBar(done, ImVec2(-1.0f, 0.0f), ("importing " + s.import->model).c_str());
        ImGui::TextWrapped("%s", line.c_str());
    }
    if (!p.guardMessage().empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, kGuardColour);
        ImGui::TextWrapped("%s", p.guardMessage().c_str());
        ImGui::PopStyleColor();
    }
    if (!s.message.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, kMessageColour);
        ImGui::TextWrapped("%s", s.message.c_str());
        ImGui::PopStyleColor();
    }
    // The report stays after the import ends and is cleared when the next import starts.
    if (!s.importReport.empty() && ImGui::CollapsingHeader("The import", ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::TextWrapped("%s", s.importReport.c_str());
        if (s.importWarning) {
            ImGui::PushStyleColor(ImGuiCol_Text, kGuardColour);
            ImGui::TextWrapped(
                "This body keeps its outline poorly under the balls. See 'When an imported body "
                "sags' in docs/wobble.md for what helps.");
            ImGui::PopStyleColor();
        }
    }

    if (ImGui::CollapsingHeader("Readout", ImGuiTreeNodeFlags_DefaultOpen)) readout(s, r);
    if (ImGui::CollapsingHeader("Plots (last 1,000 steps)", ImGuiTreeNodeFlags_DefaultOpen)) {
        // The history is split into plain float arrays for ImGui; the copy's arrays stay empty
        // unless comparing, which makes plotPair draw the run alone.
        std::vector<float> volume, energy, copyVolume, copyEnergy;
        for (const playground::HistorySample& h : p.history()) {
            volume.push_back(h.volume);
            energy.push_back(h.kineticEnergy);
        }
        if (p.comparing())
            for (const playground::HistorySample& h : p.ghostHistory()) {
                copyVolume.push_back(h.volume);
                copyEnergy.push_back(h.kineticEnergy);
            }
        const ImVec2 size(kPanelWidth - 30.0f, 60.0f);
        // With several bodies each volume is drawn on its own scale and the copy's volume is not
        // shown; energy is drawn as a pair either way.
        if (r.bodies.size() > 1) {
            std::vector<std::vector<float>> volumes(r.bodies.size());
            // A sample with fewer volumes than bodies adds nothing to the missing ones, so those
            // curves can come out shorter.
            for (const playground::HistorySample& h : p.history())
                for (std::size_t i = 0; i < volumes.size() && i < h.volumes.size(); ++i)
                    volumes[i].push_back(h.volumes[i]);
            plotBodies("##volumes", volumes, "volume of each body", size);
        } else {
            plotPair("##volume", volume, copyVolume, "volume", size);
        }
        plotPair("##energy", energy, copyEnergy, "kinetic energy", size);
    }
    if (ImGui::CollapsingHeader("Why it moves: energy, gas law, forces", ImGuiTreeNodeFlags_DefaultOpen))
        instruments(s, r);
    if (ImGui::CollapsingHeader("Actions", ImGuiTreeNodeFlags_DefaultOpen)) actions(s, r);
    if (ImGui::CollapsingHeader("Time: back and forth", ImGuiTreeNodeFlags_DefaultOpen)) timeline(s);
    if (ImGui::CollapsingHeader("Compare two runs", ImGuiTreeNodeFlags_DefaultOpen)) compare(s);
    if (ImGui::CollapsingHeader("Settings", ImGuiTreeNodeFlags_DefaultOpen)) {
        const auto table = playground::settingTable();
        // One Drag per table row is kept in the shell, so a slider's remembered value lasts from
        // the frame it is grabbed to the frame it is let go.
        s.settingDrags.resize(table.size());
        for (std::size_t i = 0; i < table.size(); ++i) settingSlider(s, table[i], s.settingDrags[i]);
        ImGui::BeginDisabled(s.changes.empty());
        if (ImGui::Button("Undo the last change")) undo(s);
        ImGui::EndDisabled();
    }
    if (ImGui::CollapsingHeader("Material (builds the body again)")) {
        const auto table = materialTable();
        s.materialDrags.resize(table.size());
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].sliderLow != table[i].sliderHigh) materialSlider(s, table[i], s.materialDrags[i]);
        if (ImGui::Button("Save the body with its material")) saveBody(s);
    }
    if (ImGui::CollapsingHeader("Body file", ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::InputText("##model", s.modelPath, sizeof s.modelPath);
        ImGui::SameLine();
        // Open does nothing while the path field is empty.
        if (ImGui::Button("Open") && s.modelPath[0]) openModel(s, s.modelPath);
    }
    if (p.recording()) ImGui::TextDisabled("recording to %s", s.options.recordFile.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopItemWidth();
    ImGui::End();
}

// The legend appears only when the skin is coloured, anchored by its top-right corner 10 pixels
// inside the scene area's top-right corner.
void drawSkinLegend(const Shell& s, const SceneArea& area) {
    const stage::SkinLegend& legend = s.stage.skinLegend();
    if (legend.colouring == playground::Colouring::None) return;
    constexpr float kMargin = 10.0f, kBarWidth = 220.0f, kBarHeight = 14.0f;
    constexpr int kBands = 44;
    ImGui::SetNextWindowPos(ImVec2(float(area.left + area.width) - kMargin, kMargin), ImGuiCond_Always,
                            ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.75f);
    ImGui::Begin("##skin legend", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::TextUnformatted(legend.unit);
    // The bar: the skin's colours from its lowest value now to its highest.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (int i = 0; i < kBands; ++i) {
        // Each band takes the colour at its middle: with 44 bands over 0..1, band 0 samples
        // 0.5/44, about 0.011.
        const float v = legend.low + (legend.high - legend.low) * (float(i) + 0.5f) / float(kBands);
        const playground::Colour c = playground::skinColour(v, legend.low, legend.high);
        const float x0 = at.x + kBarWidth * float(i) / float(kBands),
                    x1 = at.x + kBarWidth * float(i + 1) / float(kBands);
        // Each band reaches half a pixel into the next, so neighbours overlap instead of leaving
        // gaps.
        draw->AddRectFilled(ImVec2(x0, at.y), ImVec2(x1 + 0.5f, at.y + kBarHeight),
                            ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, 1.0f)));
    }
    ImGui::Dummy(ImVec2(kBarWidth, kBarHeight));
    char low[32], middle[32], high[32];
    std::snprintf(low, sizeof low, "%.3g", double(legend.low));
    // The middle label is the mean of low and high: -2 and 6 give 2.
    std::snprintf(middle, sizeof middle, "%.3g", double(legend.low + legend.high) / 2.0);
    std::snprintf(high, sizeof high, "%.3g", double(legend.high));
    ImGui::TextUnformatted(low);
    // SameLine counts from the window's left edge, so the padding is added; the middle label is
    // centred on the bar's middle and the high label ends at the bar's right end.
    ImGui::SameLine(kBarWidth / 2.0f - ImGui::CalcTextSize(middle).x / 2.0f + ImGui::GetStyle().WindowPadding.x);
    ImGui::TextUnformatted(middle);
    ImGui::SameLine(kBarWidth - ImGui::CalcTextSize(high).x + ImGui::GetStyle().WindowPadding.x);
    ImGui::TextUnformatted(high);
    ImGui::TextDisabled("blue: lowest on the skin now, red: highest (x: next)");
    ImGui::End();
}

void drawHelp(Shell& s) {
    static const char* const kMouse[] = {
        "  left drag on the body   grab the node under the pointer and pull it",
        "  left drag elsewhere     orbit the camera",
        "  right drag              pan",
        "  wheel                   zoom",
        "  shift + click on floor  drop a ball there",
        "  ctrl + click on a node  show the forces on it (beside the body: none)",
    };
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowBgAlpha(0.9f);
    // Passing &s.showHelp gives the window a close button that clears the same flag the Help
    // button toggles.
    ImGui::Begin("Help (? closes)", &s.showHelp, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
    ImGui::TextUnformatted("Mouse");
    for (const char* line : kMouse) ImGui::TextUnformatted(line);
    ImGui::TextUnformatted("Keys");
    for (const playground::KeyRow& row : playground::keyTable())
        if (row.shells & playground::kDesktop) ImGui::Text("  %-10s %s", row.name, row.help);
    ImGui::TextUnformatted("Panel");
    ImGui::TextUnformatted("  Ctrl+Tab   move into the panel; arrows choose, space presses,");
    ImGui::TextUnformatted("             left/right move a slider, Esc leaves");
    ImGui::TextUnformatted("  hover a slider for what it does; docs/learn.md explains the physics");
    ImGui::End();
}

}  // namespace view
