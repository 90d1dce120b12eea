// Takes pictures of the updater's windows on the product folder given: the main window during a
// run, the setup dialog showing the serial port given, the component selection and the about
// box. Usage: screenshots PRODUCT_FOLDER SERIAL_PORT OUTPUT_FOLDER SUFFIX

#include "app/FormMain.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>

#include <cstdio>
#include <string>

namespace {

constexpr qint64 RunDeadlineMs = 30000;

bool Save(QWidget& window, const QString& file)
{
    QApplication::processEvents();
    const bool saved = window.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
    return saved;
}

// Shows the run while it is under way: after the board was identified, before the end.
void WaitForRun(TMain& window)
{
    const auto* memo = window.findChild<QPlainTextEdit*>("MemoStatus");
    QElapsedTimer clock;
    clock.start();
    while (!memo->toPlainText().contains("Device ID") && clock.elapsed() < RunDeadlineMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    window.TimerTimer();
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: screenshots PRODUCT_FOLDER SERIAL_PORT OUTPUT_FOLDER SUFFIX\n");
        return 2;
    }
    QApplication application(argc, argv);
    const QString output = QString(argv[3]) + "/";
    const QString suffix = QString(argv[4]) + ".png";

    TMain window({}, argv[1], "updater");
    if (window.EndedAtCreation()) {
        return window.ExitStatus();
    }
    window.show();
    auto& list = *window.CompSelect().findChild<QListWidget*>("LstComponents");
    for (int row = 0; row < list.count(); row += 2) {
        if (list.item(row)->flags() & Qt::ItemIsUserCheckable) {
            list.item(row)->setCheckState(Qt::Checked);
        }
    }
    window.BtnStartClick();
    WaitForRun(window);
    bool saved = Save(window, output + "main-window" + suffix);

    TComSetup& setup = window.ComSetup();
    setup.SetConType(ctRS232);
    setup.SetComPort(argv[2]);
    setup.show();
    saved = Save(setup, output + "setup-dialog" + suffix) && saved;
    setup.hide();

    window.CompSelect().show();
    saved = Save(window.CompSelect(), output + "component-dialog" + suffix) && saved;
    window.CompSelect().hide();
    window.AboutBox().show();
    saved = Save(window.AboutBox(), output + "about-box" + suffix) && saved;
    window.AboutBox().hide();
    window.close();
    return saved ? 0 : 1;
}
