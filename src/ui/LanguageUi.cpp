/*
 * Rewrites the visible texts of a window from a language file, under keys made of an object name
 * and a suffix such as ".Caption" or ".Hint". Both entry points walk the named child objects and
 * choose by type which keys to read. The main window treats actions, tabs, combos, dates, edits,
 * trees and grids itself and leaves the rest to applyCommonWidget, which is the whole treatment
 * for a dialog. As the text shown is the default of each lookup, a key missing from a second
 * language leaves the text of the first one standing.
 */
#include "LanguageUi.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

namespace quorvel {

namespace {

QString key(const QString& name, const char* suffix)
{
    return name + QLatin1String(suffix);
}

// The label that names a field on the ribbon.
QLabel* captionLabel(QWidget* field)
{
    // The buddy link leads only from label to field, so the labels of the whole window are
    // searched and the first match is taken. Null means that the field has no caption to
    // translate.
    QWidget* top = field->window();
    const auto labels = top->findChildren<QLabel*>();
    for (QLabel* l : labels) {
        if (l->buddy() == field)
            return l;
    }
    return nullptr;
}

void applyColumns(QAbstractItemView* view, const QString& section, const Language& lang)
{
    QAbstractItemModel* model = view->model();
    const QStringList names = view->property(kColumnNamesProperty).toStringList();
    if (!model)
        return;
    // Names go with columns by position, so a change in the model's column order needs the same
    // change in the property. The shorter of the two ends the loop; a grid without the property
    // has no names and stays as it is.
    for (int i = 0; i < names.size() && i < model->columnCount(); ++i) {
        const QString current = model->headerData(i, Qt::Horizontal).toString();
        const QString text = lang.ReadLangString(section, key(names[i], ".Caption"), current);
        if (text != current)
            model->setHeaderData(i, Qt::Horizontal, text);
    }
}

void applyListColumns(QTreeWidget* list, const QString& section, const Language& lang)
{
    QTreeWidgetItem* header = list->headerItem();
    for (int i = 0; i < list->columnCount(); ++i) {
        // The key uses the column's position: the first column of a list named "lst" reads
        // "lst.Columns[0].Caption".
        const QString k = list->objectName() + QStringLiteral(".Columns[%1].Caption").arg(i);
        header->setText(i, lang.ReadLangString(section, k, header->text(i)));
    }
}

void applyTreeItems(QTreeWidget* tree, const QString& section, const Language& lang)
{
    // One counter runs through the whole tree, a parent before its children: A with children B and
    // C, followed by D, gives 0, 1, 2 and 3. An item inserted in the middle therefore shifts the
    // keys of those after it.
    int index = 0;
    // A named std::function, because the lambda has to call itself for the children.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        const QString k = tree->objectName() + QStringLiteral(".Items[%1].Text").arg(index++);
        item->setText(0, lang.ReadLangString(section, k, item->text(0)));
        for (int c = 0; c < item->childCount(); ++c)
            walk(item->child(c));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
}

void applyCaption(QLabel* label, const QString& name, const QString& section, const Language& lang)
{
    // captionLabel gives null for a field without a label, and that is accepted here.
    if (label)
        label->setText(lang.ReadLangString(section, key(name, ".Caption"), label->text()));
}

void applyHint(QWidget* w, const QString& section, const Language& lang)
{
    w->setToolTip(lang.ReadLangString(section, key(w->objectName(), ".Hint"), w->toolTip()));
}

void applyComboItems(QComboBox* combo, const QString& section, const Language& lang)
{
    ApplyComboItemsText(combo, lang, section, key(combo->objectName(), ".Items.Text"));
}

void applyCheckComboItems(QComboBox* combo, const QString& section, const Language& lang)
{
    // Texts are changed in place, so check states and other item data stay. The rebuild in
    // ApplyComboItemsText would lose them.
    for (int i = 0; i < combo->count(); ++i) {
        const QString k = combo->objectName() + QStringLiteral(".Items[%1].Description").arg(i);
        combo->setItemText(i, lang.ReadLangString(section, k, combo->itemText(i)));
    }
}

void applyCommonWidget(QObject* o, const QString& section, const Language& lang)
{
    const QString name = o->objectName();
    if (auto* label = qobject_cast<QLabel*>(o)) {
        label->setText(lang.ReadLangString(section, key(name, ".Caption"), label->text()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(o)) {
        button->setText(lang.ReadLangString(section, key(name, ".Caption"), button->text()));
    } else if (auto* group = qobject_cast<QGroupBox*>(o)) {
        group->setTitle(lang.ReadLangString(section, key(name, ".Caption"), group->title()));
    } else if (auto* tree = qobject_cast<QTreeWidget*>(o)) {
        // Only the column captions here; the texts of a tree's items are set by ApplyLanguage
        // alone.
        applyListColumns(tree, section, lang);
    } else if (auto* grid = qobject_cast<QTableView*>(o)) {
        applyColumns(grid, section, lang);
    }
}

}  // namespace

void ApplyComboItemsText(QComboBox* combo, const Language& lang, const QString& section, const QString& itemsKey)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // The default has to be one string in the form of a language text, so the items are joined
    // line by line. Getting the same string back means that there is nothing to replace.
    const QString current = items.join(QStringLiteral("\r\n"));
    const QString text = lang.ReadLangString(section, itemsKey, current);
    if (text == current)
        return;
    QString normal = text;
    // Either line ending is accepted; without this step a carriage return would stay at the end of
    // each item.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const int index = combo->currentIndex();
    // Clearing and refilling would otherwise report index changes to the combo's listeners, though
    // the operator chose nothing. The rebuild carries texts over, not item data.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(normal.split(u'\n'));
    // With item 2 selected and only two new items the selection becomes -1. An index of -1 from
    // before stays -1.
    combo->setCurrentIndex(index < combo->count() ? index : -1);
}

void ApplyLanguage(QWidget* form, const Language& lang)
{
    const QString section = QStringLiteral("FrmMain");
    const auto objects = form->findChildren<QObject*>();
    for (QObject* o : objects) {
        const QString name = o->objectName();
        // Names starting with "qt_" belong to helper widgets that Qt creates inside its own
        // controls; they have no texts in a language file.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        if (auto* action = qobject_cast<QAction*>(o)) {
            action->setText(lang.ReadLangString(section, key(name, ".Caption"), action->text()));
            action->setToolTip(lang.ReadLangString(section, key(name, ".Hint"), action->toolTip()));
        } else if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
            for (int i = 0; i < tabs->count(); ++i) {
                // A tab's text is keyed by the name of its page widget, so tabs can be reordered
                // without touching the language file.
                const QString page = tabs->widget(i)->objectName();
                if (!page.isEmpty())
                    tabs->setTabText(i, lang.ReadLangString(section, key(page, ".Caption"), tabs->tabText(i)));
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
            applyCaption(captionLabel(combo), name, section, lang);
            // A check combo reads one key per item and gets no hint; a plain combo reads a single
            // key for its whole list.
            if (combo->property(kCheckComboProperty).toBool()) {
                applyCheckComboItems(combo, section, lang);
            } else {
                applyHint(combo, section, lang);
                applyComboItems(combo, section, lang);
            }
        } else if (auto* date = qobject_cast<QDateTimeEdit*>(o)) {
            applyCaption(captionLabel(date), name, section, lang);
        } else if (auto* edit = qobject_cast<QLineEdit*>(o)) {
            applyCaption(captionLabel(edit), name, section, lang);
            applyHint(edit, section, lang);
        } else if (auto* tree = qobject_cast<QTreeWidget*>(o)) {
            applyTreeItems(tree, section, lang);
        } else if (auto* grid = qobject_cast<QTableView*>(o)) {
            applyColumns(grid, section, lang);
        } else {
            applyCommonWidget(o, section, lang);
        }
    }
}

void ApplyLanguageToForm(QWidget* form, const Language& lang, const TFontSet& font)
{
    // The object name serves as section and as key prefix, so it must be set before this call.
    const QString section = form->objectName();
    // Starts from the form's present font, so weight and style are kept; a size of 0 or less keeps
    // the size too.
    QFont f = form->font();
    f.setFamily(font.FontName);
    if (font.FontSize > 0)
        f.setPointSize(font.FontSize);
    form->setFont(f);
    form->setWindowTitle(lang.ReadLangString(section, key(section, ".Caption"), form->windowTitle()));
    const auto objects = form->findChildren<QObject*>();
    for (QObject* o : objects) {
        if (o->objectName().isEmpty() || o->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // Combos and edits have no case there, so a dialog that wants its combo items translated
        // calls ApplyComboItemsText itself.
        applyCommonWidget(o, section, lang);
    }
}

}  // namespace quorvel
