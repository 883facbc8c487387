// The cell-snap applications: built in, stored and learned, within the bound on learning.
#include "engine/CellSnapList.h"

#include "diagnostics/DiagnosticLog.h"
#include "engine/BuiltInLists.h"
#include "engine/EngineTuning.h"
#include "engine/LogText.h"
#include "platform/UserDefaults.h"

namespace ostrel {

namespace {
constexpr const char* kCellSnapApps = "cellSnapApps";
}  // namespace

CellSnapList::CellSnapList(UserDefaults& defaults, DiagnosticLog& diag, const EngineTuning& tuning)
    : defaults(defaults), diag(diag), tuning(tuning), apps(BuiltInLists::defaultCellSnapApps()) {}

void CellSnapList::load() {
    const auto stored = defaults.stringArrayForKey(kCellSnapApps);
    if (!stored) return;
    // Going through an ordered set makes the choice repeatable when too much is stored: with a
    // limit of 64 and 70 eligible identifiers, the 64 lowest in string order are taken.
    for (const std::string& bid : std::set<std::string>(stored->begin(), stored->end())) {
        // Tested before the limit because store() writes the built-in entries along with the
        // learned ones; they must not use up places meant for learning.
        if (apps.count(bid) != 0) continue;
        if (learnedCount >= tuning.learnedCellSnapLimit) break;
        if (bid.empty() || bid.size() > tuning.learnedCellSnapIdMax) continue;
        apps.insert(bid);
        ++learnedCount;
    }
}

bool CellSnapList::contains(const std::string& bid, const std::optional<std::string>& earlierBid) const {
    return apps.count(bid) != 0 || (earlierBid && apps.count(*earlierBid) != 0);
}

void CellSnapList::store() {
    // std::set iterates in ascending order, so the stored list is sorted.
    defaults.setStringArray(kCellSnapApps, std::vector<std::string>(apps.begin(), apps.end()));
}

void CellSnapList::learn(const std::string& bid) {
    // A known identifier ends here, so learning it again neither raises the count nor writes to
    // the defaults.
    if (bid.empty() || apps.count(bid) != 0) return;
    if (learnedCount >= tuning.learnedCellSnapLimit || bid.size() > tuning.learnedCellSnapIdMax) {
        // One flag serves both refusals, a full list and an over-long identifier, so the log gets
        // at most one such line per object.
        if (!fullLogged) {
            fullLogged = true;
            diag.log("cell-snap list full \u2014 not learning " +
                     LogText::escaped(bid.substr(0, tuning.learnedCellSnapIdMax)));
        }
        return;
    }
    apps.insert(bid);
    ++learnedCount;
    store();
    diag.log("learned cell-snap app: " + bid);
}

void CellSnapList::adoptEarlier(const std::string& bid, const std::string& earlierBid) {
    // Built-in entries stay as they are; only what was learned under the former identifier moves.
    if (bid.empty() || earlierBid == bid || apps.count(earlierBid) == 0 ||
        BuiltInLists::defaultCellSnapApps().count(earlierBid) != 0)
        return;
    apps.erase(earlierBid);
    // A plain move leaves the count alone. If `bid` was already listed, two entries have become
    // one: with 5 learned, both among them, 4 remain. The test against zero keeps the unsigned
    // count from wrapping round.
    if (!apps.insert(bid).second && learnedCount > 0) --learnedCount;
    store();
    diag.log("cell-snap app " + LogText::escaped(earlierBid) + " now known as " + LogText::escaped(bid));
}

void CellSnapList::setExtra(const std::vector<std::string>& bundleIDs) {
    apps = BuiltInLists::defaultCellSnapApps();
    apps.insert(bundleIDs.begin(), bundleIDs.end());
}

}  // namespace ostrel
