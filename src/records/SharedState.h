#pragma once

#include "records/Vote.h"
#include "records/Xinxi.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

namespace records {

// Values read by the web service's request threads. The GUI thread builds each new value whole
// and publishes it in one step under the shared-state lock; readers copy the published pointer
// under the same lock and so never see a half-built value.
class SharedState {
public:
    static std::shared_ptr<const Xinxi> xinxi();
    static void publishXinxi(Xinxi value);
    // Copies the published settings, lets change() edit the copy, and publishes it.
    static void updateXinxi(const std::function<void(Xinxi &)> &change);

    // Names of the searchable item fields in search order.
    static std::shared_ptr<const QStringList> webSearchFields();
    static void publishWebSearchFields(QStringList value);

    // Result-grid columns of the link fields.
    static std::shared_ptr<const QList<int>> linkColumns();
    static void publishLinkColumns(QList<int> value);

    // The vote dictionaries. A writer publishes all three together, or changes some of them in a
    // copy of the published ones (updateVotes); a published value never changes afterwards.
    static std::shared_ptr<const VoteDictionaries> votes();
    static void publishVotes(VoteDictionaries value);
    static void updateVotes(const std::function<void(VoteDictionaries &)> &change);

    // Back to the start values (tests).
    static void reset();
};

} // namespace records
