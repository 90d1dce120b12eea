#pragma once

#include "link/ComDriver.h"

// The driver of the update protocol. In normal mode the board answers "?" with "DEV" and its
// device type, and "<n>yU" with "yU<n>"; 254yU sends it into its loader.
class TComDriverUpdater : public TComDriver {
    Q_OBJECT
public:
    static constexpr std::size_t kDeviceVariable = 0;   // "DEV"
    static constexpr std::size_t kUpdaterVariable = 1;  // "UPDATER"

    explicit TComDriverUpdater(TUiDispatcher& dispatcher, QObject* parent = nullptr);

    void RequestPresence() override;
    [[nodiscard]] bool IsPresent() const override;
};
