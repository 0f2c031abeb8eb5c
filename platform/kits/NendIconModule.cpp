/*
 * Keeps a record of two independent sets of icon views and passes accepted calls on to a back end
 * when one is installed. Each public call that concerns one set names it and mostly goes through a
 * shared helper, which updates the record first and then forwards. A set needs a loader before it
 * takes views or loads; showing and pausing are recorded without one. The record and the back end
 * live in one static object with no lock around it.
 */
#include "NendIconModule.h"

#include <cmath>

#include <vector>

#include "stage/base/Log.h"

namespace {

using usagi::IconAdBackend;
using usagi::IconSet;

// The default value means that nothing has been made yet; both a new loader and reset() return to
// it.
struct SetState {
    bool loader = false;
    bool configured = false;
    std::string spot;
    std::vector<stage::Vec2> views;
    bool loaded = false;
    bool shown = false;
    bool paused = false;
    int loads = 0;
    // Where the views show: each position scaled by `scale` and moved by `offset` (a window fitted to
    // a narrow screen carries its icons with it).
    float scale = 1;
    stage::Vec2 offset;

    // Views are stored as given and placed only here, so a repeated placement never compounds.
    // With scale 0.5 and offset (20, 10), a view made at (100, 50) is reported at (70, 35).
    stage::Value toValue() const {
        stage::ValueVector positions;
        for (const auto& given : views) {
            const stage::Vec2 v{offset.x + given.x * scale, offset.y + given.y * scale};
            // Built element by element: a braced list of two Values trips a false array-bounds warning
            // in GCC 12.
            stage::ValueVector point;
            point.reserve(2);
            point.emplace_back(v.x);
            point.emplace_back(v.y);
            positions.emplace_back(std::move(point));
        }
        return stage::ValueMap{
            {"loader", loader}, {"configured", configured}, {"spot", spot},     {"views", positions},
            {"loaded", loaded}, {"shown", shown},           {"paused", paused}, {"loads", loads},
            {"scale", scale}};
    }
};

struct Module {
    SetState sets[2];
    std::unique_ptr<IconAdBackend> backend;

    // Center is index 0 and Top is 1; code below that indexes the array directly relies on this
    // order.
    SetState& of(IconSet set) { return sets[set == IconSet::Center ? 0 : 1]; }
};

Module& module() {
    static Module m;
    return m;
}

const char* nameOf(IconSet set) {
    return set == IconSet::Center ? "center" : "top";
}

void createLoader(IconSet set, const std::string& apiKey, const std::string& spotId) {
    Module& m = module();
    SetState& s = m.of(set);
    // Clears views, load count, shown, paused and placement together, so a placement must be given
    // again after a new loader. It has to come before the fields set below.
    s = SetState{};
    s.loader = true;
    // A loader without key or spot id still counts as one: later views and loads are accepted, and
    // the back end is still told.
    s.configured = !apiKey.empty() && !spotId.empty();
    s.spot = spotId;
    if (!s.configured) {
        // The key itself is never written; saying that it is missing is enough to find the fault.
        stage::Log::writeTagged("ads", "%s icon loader without key or spot id", nameOf(set));
    }
    if (m.backend) {
        m.backend->createLoader(set, apiKey, spotId);
    }
}

bool needLoader(IconSet set, const char* what) {
    if (module().of(set).loader) {
        return true;
    }
    stage::Log::writeTagged("ads", "%s icon %s ignored: no loader", nameOf(set), what);
    return false;
}

void createView(IconSet set, stage::Vec2 position) {
    if (!needLoader(set, "view")) {
        return;
    }
    Module& m = module();
    SetState& s = m.of(set);
    s.views.push_back(position);
    // A new view appears as soon as it exists; the game hides the ones it wants hidden right after.
    s.shown = true;
    if (m.backend) {
        m.backend->createView(set, position);
    }
}

void load(IconSet set) {
    if (!needLoader(set, "load")) {
        return;
    }
    Module& m = module();
    SetState& s = m.of(set);
    s.loaded = true;
    // Counts accepted requests, so two loads of one loader give 2 while the flag above just stays
    // true.
    ++s.loads;
    if (m.backend) {
        m.backend->load(set);
    }
}

// Needs no loader, but a value set before createLoader is lost when that starts the set afresh.
void setShown(IconSet set, bool shown) {
    Module& m = module();
    m.of(set).shown = shown;
    if (m.backend) {
        m.backend->setShown(set, shown);
    }
}

void setPaused(IconSet set, bool paused) {
    Module& m = module();
    m.of(set).paused = paused;
    if (m.backend) {
        m.backend->setPaused(set, paused);
    }
}

} // namespace

void NendIconModule::createNADIconLoader(const std::string& apiKey, const std::string& spotId) {
    createLoader(IconSet::Center, apiKey, spotId);
}
void NendIconModule::createNADIconView(stage::Vec2 position) {
    createView(IconSet::Center, position);
}
// The leading :: reaches the helper above; a plain call would find this member, which takes no
// set.
void NendIconModule::load() {
    ::load(IconSet::Center);
}
void NendIconModule::placeNADIconViews(float scale, stage::Vec2 offset) {
    // Written as a negation so that a NaN scale, for which every comparison is false, is refused
    // too. A refused call leaves the earlier placement in force.
    if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(offset.x) || !std::isfinite(offset.y)) {
        stage::Log::write("icon ads: a placement of scale %g ignored", static_cast<double>(scale));
        return;
    }
    Module& m = module();
    m.sets[0].scale = scale;
    m.sets[0].offset = offset;
    if (m.backend) {
        m.backend->setPlacement(IconSet::Center, scale, offset);
    }
}
// The layer is not recorded: without a back end the call has no effect, and one installed later
// does not learn of it.
void NendIconModule::setLayer(IconSet set, stage::Node* parent, int z) {
    if (Module& m = module(); m.backend) {
        m.backend->setLayer(set, parent, z);
    }
}
void NendIconModule::showNADIconView() {
    setShown(IconSet::Center, true);
}
void NendIconModule::hideNADIconView() {
    setShown(IconSet::Center, false);
}
void NendIconModule::pause() {
    setPaused(IconSet::Center, true);
}
void NendIconModule::resume() {
    setPaused(IconSet::Center, false);
}

void NendIconModule::createNADIconLoader2(const std::string& apiKey, const std::string& spotId) {
    createLoader(IconSet::Top, apiKey, spotId);
}
void NendIconModule::createNADIconView2(stage::Vec2 position) {
    createView(IconSet::Top, position);
}
void NendIconModule::load2() {
    ::load(IconSet::Top);
}
void NendIconModule::showNADIconView2() {
    setShown(IconSet::Top, true);
}
void NendIconModule::hideNADIconView2() {
    setShown(IconSet::Top, false);
}
void NendIconModule::pause2() {
    setPaused(IconSet::Top, true);
}
void NendIconModule::resume2() {
    setPaused(IconSet::Top, false);
}

stage::Value NendIconModule::state() {
    const Module& m = module();
    return stage::ValueMap{{"center", m.sets[0].toValue()}, {"top", m.sets[1].toValue()}};
}

void NendIconModule::setBackend(std::unique_ptr<IconAdBackend> backend) {
    // Earlier loaders, views and placements are not replayed to the new back end, so it should be
    // installed before they are made.
    module().backend = std::move(backend);
}

void NendIconModule::reset() {
    Module& m = module();
    m.sets[0] = SetState{};
    m.sets[1] = SetState{};
    m.backend.reset();
}
