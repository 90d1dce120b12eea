#include "link/SerialLink.h"

#include "link/LinkCause.h"

TSerialLink::TSerialLink(TTransportEvents events) : events_(std::move(events))
{
    port_.ReceiveMode = rmRAW;
    port_.ReceiveCallBack = [this](const std::string& data) { events_.Received(data); };
    port_.OnLost = [this](const std::string& reason) { Lost(reason); };
}

TSerialLink::~TSerialLink()
{
    port_.ReceiveCallBack = nullptr;
    port_.OnLost = nullptr;
    Close();
}

TLinkOpen TSerialLink::Open(const TTransportSettings& settings)
{
    if (settings.ComPort.empty())
        return {.IsOpen = true, .Cause = {}};
    if (!port_.Opened()) {
        port_.Port = settings.ComPort;
        port_.SetBaud(settings.Baud);
        if (TLinkOpen opened = port_.TryOpen(); !opened)
            return opened;
    }
    port_.Purge();
    return {.IsOpen = true, .Cause = {}};
}

void TSerialLink::Close()
{
    port_.Purge();
    port_.Close();
}

bool TSerialLink::IsOpen() const
{
    return port_.Opened();
}

void TSerialLink::Send(const std::string& bytes)
{
    port_.Write(bytes);
}

void TSerialLink::ReadWaiting()
{
    port_.ReadWaiting();
}

void TSerialLink::Lost(const std::string& reason)
{
    events_.Failed(SerialLostCause(port_.Port, SerialDevicePath(port_.Port), reason));
}

void TSerialLink::SetDTR(bool on)
{
    port_.SetDTR(on);
}

void TSerialLink::SetRTS(bool on)
{
    port_.SetRTS(on);
}

bool TSerialLink::GetCTS()
{
    return port_.GetCTS();
}

bool TSerialLink::GetDSR()
{
    return port_.GetDSR();
}

bool TSerialLink::GetRI()
{
    return port_.GetRing();
}

bool TSerialLink::GetDCD()
{
    return port_.GetRLSD();
}
