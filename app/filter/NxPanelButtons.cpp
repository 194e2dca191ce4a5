/*
 * Builds one configured tool button, owned by its parent.
 */
#include "NxPanelButtons.h"

#include <QIcon>
#include <QKeySequence>

QToolButton* nxPanelToolButton(QWidget* parent, const QString& text, const QString& icon, QSize iconSize,
                               const QString& tip, const QString& shortcut, Qt::ToolButtonStyle style) {
    QToolButton* b = new QToolButton(parent);
    b->setText(text);
    b->setIcon(QIcon(icon));
    b->setIconSize(iconSize);
    b->setToolTip(tip);
    // Has to follow setText, which replaces the shortcut with the text's mnemonic, or clears it
    // when there is none.
    b->setShortcut(QKeySequence(shortcut));
    b->setToolButtonStyle(style);
    b->setAutoRaise(true);
    return b;
}
