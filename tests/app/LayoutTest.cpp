// Every window at the screen scales an operator may use, and with a large font: no two
// controls overlap, none lies outside its window, and no caption is cut. Qt reads the scale
// once per process, so each scale is checked by this test program started again.

#include "app/FormMain.h"
#include "platform/IniFile.h"
#include "tests/app/TestApplication.h"
#include "tests/instructions/ListFileBytes.h"
#include "tests/support/TempFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The time one child run of this program may take for one scale, 120 seconds.
constexpr int ChildDeadlineMs = 120000;

// The controls the program names, as they are placed in `window`.
std::vector<QWidget*> NamedControls(QWidget& window)
{
    std::vector<QWidget*> controls;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        // Unnamed widgets and Qt's own "qt_" children are skipped, along with any not visible
        // within the window.
        if (!child->objectName().isEmpty() && !child->objectName().startsWith("qt_") && child->isVisibleTo(&window)) {
            controls.push_back(child);
        }
    }
    return controls;
}

void ExpectCaptionWhole(const QWidget& control)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        // The & that marks a shortcut is not drawn, so it is removed before the text is measured.
        // Controls that are neither buttons nor labels have no caption to check.
        text = button->text().remove('&');
    } else if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        text = label->text();
    }
    if (text.isEmpty()) {
        return;
    }
    const QFontMetrics metrics = control.fontMetrics();
    // The control must be at least as wide as its text and as tall as one line.
    EXPECT_GE(control.width(), metrics.horizontalAdvance(text)) << text.toStdString();
    EXPECT_GE(control.height(), metrics.height()) << text.toStdString();
}

void ExpectFits(QWidget& window)
{
    SCOPED_TRACE(window.windowTitle().toStdString());
    const std::vector<QWidget*> controls = NamedControls(window);
    EXPECT_FALSE(controls.empty());
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        // The control's rectangle in window coordinates must lie within the window.
        const QRect placed(control->mapTo(&window, QPoint(0, 0)), control->size());
        EXPECT_TRUE(window.rect().contains(placed));
        EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()));
        ExpectCaptionWhole(*control);
        // Only controls with the same parent are checked for overlap, because a control always
        // overlaps the container it lies in.
        for (QWidget* other : controls) {
            if (other != control && other->parentWidget() == control->parentWidget()) {
                EXPECT_FALSE(control->geometry().intersects(other->geometry())) << other->objectName().toStdString();
            }
        }
    }
}

// Started by the test below with QT_SCALE_FACTOR set, and a font size when it asks for one.
TEST(LayoutCheck, DISABLED_EveryWindowFits)
{
    EnsureTestApplication();
    // The font pixel size comes from the environment set by the parent run. Without it, the
    // platform's font is kept.
    if (const char* pixels = std::getenv("UPDATER_TEST_FONT_PIXELS")) {
        QFont font = QApplication::font();
        font.setPixelSize(std::atoi(pixels));
        QApplication::setFont(font);
    }
    TTempFolder product("layout-product");
    product.Write("Product.ini",
                  "[INFO]\r\nCompanyName=Demo Electronics\r\n"
                  "ProductName=Demo Board Updater\r\nVersion=1.05\r\n");
    product.Write("Dev.lst", listfile::Bytes({"7,DEMO,Demo board"}));
    product.Write("Rev.lst", listfile::Bytes({"[1]", "Application=Firmware,Logic"}));
    product.Write("ID.lst", listfile::Bytes({"021CB801000000A2,1,1", "1"}));
    product.Write("ReadID.ini", "[MAIN]\r\n");
    product.Write("Updater.ini", "[Config]\r\nConType=2\r\n");
    TMain window({}, product.Path(), "updater");
    ASSERT_FALSE(window.EndedAtCreation());
    window.show();
    // One tick of the window's timer is run by hand before the controls are measured.
    window.TimerTimer();
    ExpectFits(window);
    // The bars of the window lie one below the other.
    EXPECT_LE(window.menuBar()->geometry().bottom(), window.centralWidget()->geometry().top());
    EXPECT_LE(window.centralWidget()->geometry().bottom(), window.statusBar()->geometry().top());
    EXPECT_LE(window.statusBar()->geometry().bottom(), window.rect().bottom());
    const auto* deviceID = window.findChild<QLabel*>("StatusPanelDeviceID");
    // The device ID panel must fit a 16-digit ID after its caption.
    EXPECT_GE(deviceID->contentsRect().width(),
              deviceID->fontMetrics().horizontalAdvance("Device ID : 0123456789ABCDEF"));

    TComSetup& setup = window.ComSetup();
    // RS232 and UDP show different groups, so the setup dialog is checked once with each.
    for (const TConnectionType type : {ctRS232, ctUDP}) {
        setup.SetConType(type);
        setup.show();
        ExpectFits(setup);
    }
    window.CompSelect().show();
    ExpectFits(window.CompSelect());
    window.AboutBox().show();
    ExpectFits(window.AboutBox());
}

TEST(LayoutTest, WindowsFitAtEveryScaleAndWithALargeFont)
{
    struct TCase {
        const char* scale;
        const char* fontPixels;  // nullptr: the platform's font
    };
    // Four child runs: scales 1, 1.5 and 2 with the platform's font, and scale 1 with a 22-pixel
    // font.
    for (const auto& c : std::vector<TCase>{{"1", nullptr}, {"1.5", nullptr}, {"2", nullptr}, {"1", "22"}}) {
        SCOPED_TRACE(std::string("scale ") + c.scale + (c.fontPixels ? " font " : "")
                     + (c.fontPixels ? c.fontPixels : ""));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the child run without a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_SCALE_FACTOR", c.scale);
        if (c.fontPixels != nullptr) {
            environment.insert("UPDATER_TEST_FONT_PIXELS", c.fontPixels);
        }
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // /proc/self/exe starts this same test program again; the filter limits it to the layout
        // check.
        child.start("/proc/self/exe", {"--gtest_filter=LayoutCheck.*", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child.waitForFinished(ChildDeadlineMs));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // Also checks that the one test really ran, since a filter that matched nothing would
        // still exit with 0.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

}  // namespace
