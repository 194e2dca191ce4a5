#pragma once
// The icon tool buttons of the mask-tool panels, made one way.

#include <QSize>
#include <QString>
#include <QToolButton>

// A tool button with text, icon (a resource path), icon size, tool tip, shortcut and style;
// auto-raised.
QToolButton* nxPanelToolButton(QWidget* parent, const QString& text, const QString& icon, QSize iconSize,
                               const QString& tip, const QString& shortcut, Qt::ToolButtonStyle style);
