/*
 * Gives handlers a HandlerServices that drops every command and answers every query with a fixed
 * empty value. This lets a handler be asked whether it takes a line, or why it refuses it, without
 * stepping anything or touching a device.
 */
#pragma once

#include "instructions/GestProg.h"

// Services for handlers that are only asked questions (Takes, Refusal) and never stepped:
// every service does nothing and reads as empty.
class TQuietServices final : public HandlerServices {
public:
    void SetResultMessage(const std::string&) override { }
    void SetProgressPosition(int, std::uint32_t) override { }
    void SetProgressMax(int, std::uint32_t) override { }
    void SetCurrentInstruction(const std::string&, const std::string&) override { }
    // Does nothing, so no handler is ever advanced through this object.
    void StepHandlers() override { }
    void SetSuccess(bool) override { }
    // Success, fatal and busy all read as false whatever was set before, because each setter keeps
    // nothing.
    [[nodiscard]] bool GetSuccess() const override { return false; }
    void SetFatal(bool) override { }
    [[nodiscard]] bool GetFatal() const override { return false; }
    void Log(const std::string&) override { }
    void SetBusy(bool) override { }
    [[nodiscard]] bool GetBusy() const override { return false; }
    [[nodiscard]] std::string GetScriptFolder() const override { return {}; }
    void SetScriptFolder(const std::string&) override { }
    // Device type, ID number, revision, flags and product version all read as zero.
    [[nodiscard]] std::uint16_t GetDeviceType() const override { return 0; }
    void SetDeviceType(std::uint16_t) override { }
    [[nodiscard]] bool GetSynchronized() const override { return false; }
    void SetSynchronized(bool) override { }
    void SetDeviceID(const std::string&) override { }
    [[nodiscard]] std::string GetDeviceID() const override { return {}; }
    void SetRevision(std::uint32_t) override { }
    [[nodiscard]] std::uint32_t GetRevision() const override { return 0; }
    void LookupIDNumber(std::uint16_t) override { }
    [[nodiscard]] std::uint16_t GetIDNumber() const override { return 0; }
    void SetUpdateAllowed(bool) override { }
    [[nodiscard]] bool GetUpdateAllowed() const override { return false; }
    void SetBaudRate(std::uint32_t) override { }
    // The current instruction letters read as a space and the key and operand as empty, whatever
    // line is being checked.
    [[nodiscard]] char GetInstructionChar1() const override { return ' '; }
    [[nodiscard]] char GetInstructionChar2() const override { return ' '; }
    [[nodiscard]] std::string GetInstructionKey() const override { return {}; }
    [[nodiscard]] std::string GetInstructionOperand() const override { return {}; }
    [[nodiscard]] bool IsDeviceIDKnown() const override { return false; }
    [[nodiscard]] bool IsDeviceTypeKnown() const override { return false; }
    [[nodiscard]] bool IsComponentSelected(const std::string&) const override { return false; }
    [[nodiscard]] bool IsComponentDeselected(const std::string&) const override { return false; }
    [[nodiscard]] bool IsComponentListed(const std::string&) const override { return false; }
    // -1 stands for no index, in line with IsComponentListed being false for every name.
    [[nodiscard]] std::int32_t GetComponentIndex(const std::string&) const override { return -1; }
    void SetFlags(std::uint16_t) override { }
    void ClearFlags(std::uint16_t) override { }
    [[nodiscard]] std::uint16_t GetFlags() const override { return 0; }
    [[nodiscard]] std::uint16_t GetProductVersion() const override { return 0; }
    // Returns 0 without choosing any device type.
    std::uint16_t SelectDeviceType() override { return 0; }
    void SetSyncOption(const std::string&) override { }
    [[nodiscard]] std::string GetSyncOption() const override { return {}; }
    // Reopening the link always reports failure.
    bool ReopenLink(bool, bool) override { return false; }
};
