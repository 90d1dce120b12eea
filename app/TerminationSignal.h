#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// SIGTERM and SIGINT close the program as the Quit button does, so a service manager or a
// Ctrl+C still gets the link settings saved. Every signal asks for that close, the second too.
class TTerminationSignal : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on; call it before anything that takes time. Once only.
    static void Install();
    // Whether a signal came since Install.
    [[nodiscard]] static bool Caught();

    // Reports the signals caught since Install; create it once the application object exists.
    explicit TTerminationSignal(QObject* parent = nullptr);
    ~TTerminationSignal() override;

signals:
    void Received();

private:
    void Drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};
