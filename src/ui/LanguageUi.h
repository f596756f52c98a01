#pragma once
// Puts the texts of a language file on a form's widgets, addressed by their
// object names: captions, hints, item lists, column captions. Every lookup has
// the widget's current text as its default, so a missing key leaves it alone.

#include "Language.h"
#include "Settings.h"

class QComboBox;
class QWidget;

namespace quorvel {

// Grids name their columns in this dynamic property (a QStringList, one name
// per column), since Qt columns carry no object names.
inline constexpr char kColumnNamesProperty[] = "columnNames";
// Set on a combo whose items are check boxes: its items get ".Description" texts.
inline constexpr char kCheckComboProperty[] = "checkCombo";

// The main window's section "FrmMain". Does not touch the window caption: the
// caller adds the version text to it.
void ApplyLanguage(QWidget* mainForm, const Language& lang);

// Replaces a list's items by a language text (the items one per line, the
// current items as default), keeping the selected index where it still exists.
void ApplyComboItemsText(QComboBox* combo, const Language& lang, const QString& section, const QString& itemsKey);

// A dialog's own section, named after its object name: its font, its caption
// and every label, button, check box, group box, radio button, list and grid.
void ApplyLanguageToForm(QWidget* form, const Language& lang, const TFontSet& font);

}  // namespace quorvel
