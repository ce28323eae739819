/*
 * Keeps one immutable snapshot per value type and hands out shared pointers to it. Reading and
 * publishing take the same mutex only around the slot access, and publishing replaces the pointer
 * instead of changing the object, so a reader keeps a consistent value for as long as it holds its
 * pointer.
 */
#include "records/SharedState.h"

#include <mutex>

namespace records {

namespace {
std::mutex g_lock;

// The type alone selects the slot, so two settings of one type would overwrite each other. It
// starts with a default-built value, so readers get a non-null pointer even before the first
// publication.
template <typename T> std::shared_ptr<const T> &slot()
{
    static std::shared_ptr<const T> value = std::make_shared<const T>();
    return value;
}

template <typename T> std::shared_ptr<const T> read()
{
    std::lock_guard lock(g_lock);
    return slot<T>();
}

template <typename T> void publish(T value)
{
    // Allocated before locking to keep the locked section short.
    auto built = std::make_shared<const T>(std::move(value));
    std::lock_guard lock(g_lock);
    slot<T>() = std::move(built);
}
} // namespace

std::shared_ptr<const Xinxi> SharedState::xinxi()
{
    return read<Xinxi>();
}

void SharedState::publishXinxi(Xinxi value)
{
    publish(std::move(value));
}

void SharedState::updateXinxi(const std::function<void(Xinxi &)> &change)
{
    Xinxi copy = *xinxi();
    change(copy);
    publishXinxi(std::move(copy));
}

std::shared_ptr<const QStringList> SharedState::webSearchFields()
{
    return read<QStringList>();
}

void SharedState::publishWebSearchFields(QStringList value)
{
    publish(std::move(value));
}

std::shared_ptr<const QList<int>> SharedState::linkColumns()
{
    return read<QList<int>>();
}

void SharedState::publishLinkColumns(QList<int> value)
{
    publish(std::move(value));
}

std::shared_ptr<const VoteDictionaries> SharedState::votes()
{
    return read<VoteDictionaries>();
}

void SharedState::publishVotes(VoteDictionaries value)
{
    publish(std::move(value));
}

void SharedState::updateVotes(const std::function<void(VoteDictionaries &)> &change)
{
    VoteDictionaries copy = *votes();
    change(copy);
    publishVotes(std::move(copy));
}

void SharedState::reset()
{
    publish(Xinxi());
    publish(QStringList());
    publish(QList<int>());
    publish(VoteDictionaries());
}

} // namespace records
