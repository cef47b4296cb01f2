/*
 * Passes pool requests from the connection layer to the pool manager if one is running. Without
 * one, figures are zero and requests to change or close a pool do nothing.
 */
#include "framework/connection/pool_control.h"

#include "framework/pool/pool_manager.h"

namespace vantorel {

bool isPoolManagerRunning() {
    return BaseConnPoolManager::running() != nullptr;
}

PoolFigures poolFiguresOf(const BaseConnection& connection) {
    const auto manager = BaseConnPoolManager::running();
    return manager ? manager->figuresOf(connection) : PoolFigures{};
}

void setPoolWaitLimit(const BaseConnection& connection, std::uint32_t seconds) {
    if (const auto manager = BaseConnPoolManager::running()) {
        manager->setWaitLimit(connection, std::chrono::seconds(seconds));
    }
}

void closePoolOf(const BaseConnection& connection) {
    if (const auto manager = BaseConnPoolManager::running()) {
        manager->markPoolForClosing(connection);
    }
}

bool isMarkedForRemoval(const BaseConnection& connection) {
    const auto manager = BaseConnPoolManager::running();
    // Without a manager there is no pool to go back to, so the connection counts as marked.
    return !manager || !manager->wantsBack(connection);
}

void forgetPooledConnection(BaseConnection& connection) {
    if (const auto manager = BaseConnPoolManager::running()) {
        manager->forget(connection);
    }
    // Cleared even without a manager, and only after `forget`, which still sees the connection as
    // pooled.
    connection.pool.isPooled = false;
}

void closeAllPools() {
    if (const auto manager = BaseConnPoolManager::running()) {
        manager->markAllForClosing();
    }
}

void shutDownPools() {
    BaseConnPoolManager::shutdown();
}

} // namespace vantorel
