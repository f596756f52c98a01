/*
 * Builds the main window's three style sheets from one template and finds them by name. The sheets
 * are made once, on the first lookup, and then shared, so the references handed out stay valid
 * until the program ends.
 */
#include "ColorScheme.h"

#include <array>

namespace quorvel {

namespace {

// The arguments fill %1 to %5 in order. The accent, %3, serves both as border colour and as text
// colour of disabled buttons; %5 appears only under the mouse. The selectors go by object name, so
// a widget renamed in the window silently loses its style.
QString sheet(const char* window, const char* panel, const char* accent, const char* text, const char* button)
{
    return QStringLiteral(
               "QMainWindow#FrmMain, QMainWindow#FrmMain > QWidget { background: %1; color: %4; }"
               "QTabWidget#dxRibbon1::pane { background: %2; border: 1px solid %3; }"
               "QTabWidget#dxRibbon1 > QTabBar::tab { background: %1; color: %4; padding: 4px 14px; border: 1px solid %3; }"
               "QTabWidget#dxRibbon1 > QTabBar::tab:selected { background: %2; }"
               "QTabWidget#dxRibbon1 QGroupBox { color: %4; background: %2; border: 1px solid %3; margin-bottom: 14px; padding-top: 2px; }"
               "QTabWidget#dxRibbon1 QGroupBox::title { subcontrol-origin: margin; subcontrol-position: bottom center; padding: 0 4px; }"
               "QTabWidget#dxRibbon1 QToolBar { background: %2; border: none; }"
               "QTabWidget#dxRibbon1 QToolBar QToolButton { color: %4; background: %2; padding: 6px 4px; min-height: 36px; }"
               "QTabWidget#dxRibbon1 QToolButton:hover { background: %5; }"
               "QWidget#dxBarManager1Bar1 QToolButton { color: %4; padding: 1px 6px; }"
               "QTabWidget#dxRibbon1 QToolButton:disabled { color: %3; }"
               "QStatusBar#SB_ { background: %2; color: %4; }")
        .arg(QLatin1String(window), QLatin1String(panel), QLatin1String(accent), QLatin1String(text), QLatin1String(button));
}

const std::array<ColorScheme, 3>& schemes()
{
    // The QColor repeats the sheet's text colour, as 0x15, 0x42, 0x8b does "#15428b", so the two
    // must be changed together. Blue must stay first, because it is the fallback.
    static const std::array<ColorScheme, 3> all{{
        {QStringLiteral("Blue"), QColor(0x15, 0x42, 0x8b), sheet("#d5e4f7", "#e9f1fb", "#8db2e3", "#15428b", "#fce7a4")},
        {QStringLiteral("Black"), QColor(0xff, 0xff, 0xff), sheet("#3b3b3b", "#535353", "#6f6f6f", "#ffffff", "#7a6a3a")},
        {QStringLiteral("Silver"), QColor(0x3b, 0x3b, 0x3b), sheet("#e4e6ea", "#f2f3f5", "#a9afb8", "#3b3b3b", "#fce7a4")},
    }};
    return all;
}

}  // namespace

const ColorScheme& SchemeByName(const QString& name)
{
    for (const ColorScheme& s : schemes()) {
        // Case counts: "black" matches nothing and gives Blue.
        if (s.name == name)
            return s;
    }
    return schemes()[0];
}

}  // namespace quorvel
