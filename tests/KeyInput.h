// Key presses delivered to a widget as the window system delivers them (event filters first).
#pragma once
#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

inline void PressKey(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(w, &release);
}

// Types each character of text as one key press.
inline void TypeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
        PressKey(w, key, Qt::NoModifier, QString(c));
    }
}
