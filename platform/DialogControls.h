// Inside the platform layer only: the widgets of a dialog template's controls, made from one
// table of control classes, and the dialog font they are drawn in.
#pragma once
#include <QFont>

#include "platform/Resources.h"
#include "platform/WinTypes.h"

class QWidget;

// The template's font, or the nearest installed face with the platform font's width.
QFont DialogFont(const DialogTemplate& t);

// The widget of one template control as a child of parent: the kind its class names (a plain
// widget for an unknown class) with the item's text and styles, its id as its object name and
// its class in the property "vxClass", the font, the rectangle in pixels (a combo box keeps its
// own height: the template's is that of the dropped-down list), enabled and visible as the
// style says, and the focus policy (Tab and click for a tab stop, click only for the classes
// that can take the focus, never for a group box).
QWidget* CreateDialogControl(const DialogItemTemplate& item, QWidget* parent, const QFont& font, const RECT& rect);

// True for a radio button of either kind.
bool IsRadioItem(const DialogItemTemplate& item);
