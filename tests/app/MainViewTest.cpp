/*
 * Checks the main view's text helpers: the communication panel line for each connection type,
 * including values beyond the known ones, the device ID line, and the clamping of a percentage to
 * a bar position.
 */
#include "app/MainView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(MainView, CommunicationPanelNamesTheLinkOfEachType)
{
    struct TCase {
        std::uint8_t conType;
        const char* panel;
    };
    // Types 4 and 255 name no link, so the panel text stops after its label.
    const std::vector<TCase> cases{
        {0, "Communication : Not connected."},
        {1, "Communication : COM3"},
        {2, "Communication : UDP (10.1.2.3:4001 / Local port : 4002)"},
        {3, "Communication : TCP (10.1.2.3:4001)"},
        {4, "Communication : "},
        {255, "Communication : "},
    };
    TLinkSettings settings;
    settings.COMPort = "COM3";
    settings.RemoteIP = "10.1.2.3";
    settings.RemotePort = 4001;
    settings.LocalPort = 4002;
    for (const auto& c : cases) {
        // The cast lets numbers outside the enumeration reach the function; the other fields stay
        // fixed across cases.
        settings.ConType = static_cast<TConnectionType>(c.conType);
        EXPECT_EQ(CommunicationPanelText(settings), c.panel) << int(c.conType);
    }
}

TEST(MainView, DefaultUdpSettingsAndDeviceID)
{
    TLinkSettings settings;
    settings.ConType = ctUDP;
    // A default-constructed TLinkSettings is expected to carry this address and both ports.
    EXPECT_EQ(CommunicationPanelText(settings), "Communication : UDP (192.168.0.10:10500 / Local port : 10500)");
    EXPECT_EQ(DeviceIDPanelText(""), "Device ID : ");
    EXPECT_EQ(DeviceIDPanelText("021CB801000000A2"), "Device ID : 021CB801000000A2");
}

// A bar ignores a value beyond its range; a percentage above 100 must still fill it.
TEST(MainView, BarPositionStopsAtTheBarsMaximum)
{
    const std::vector<std::pair<std::uint32_t, int>> cases{
        {0, 0}, {33, 33}, {100, 100}, {101, 100}, {0xFFFFFFFFU, 100}};
    for (const auto& [percent, position] : cases) {
        EXPECT_EQ(BarPosition(percent), position) << percent;
    }
}

}  // namespace
