#pragma once

#include "panel/DialogUnits.h"

#include <QString>

#include <cstdint>
#include <optional>

class QComboBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

// What both property dialogs build and read their controls with. Positions are in dialog
// units of the dialogs' 8-point font; each control carries its id as its object name.

// Gives the dialog the templates' 8-point font; before any control is made, so that sizes
// taken from the text fit the font shown.
void UseTemplateFont(QDialog& dialog);
// The frame of a modal dialog whatever the window manager's habits: a title and a close
// button, nothing to minimize or maximize (a minimized modal dialog would leave the panel
// blocked with nothing to click); with a fixed size, nothing to resize either.
void UseModalDialogFrame(QDialog& dialog);
QPushButton* CreatePropertyButton(QDialog* pDialog, int id, const char* text, int x, int y,
                                  int cx, int cy);
QLineEdit* CreateAddressEdit(QDialog* pDialog, int id, int x, int y, int cx, int cy);
// A sorted drop-down box; its height is a closed box's, the template's height being that of
// the open list.
QComboBox* CreateBitIndexCombo(QWidget* pParent, int id, int x, int y, int cx);
void CreateLabel(QWidget* pParent, const char* text, int x, int y, int cx, int cy);

// Adds "0" to "7" to the box, each at its sorted place, so an entry's position is its value.
void FillBitIndexCombo(QComboBox& combo);
// Selects the entry of `bitIndex`, or nothing when no entry has that value.
void ShowBitIndex(QComboBox& combo, std::uint8_t bitIndex);
// The position of the entry the box shows, if it shows one of its entries.
std::optional<std::uint8_t> SelectedBitIndex(const QComboBox& combo);
// The address as four upper-case hexadecimal digits.
QString FormatAddress(std::uint16_t address);
// The address box's text parsed, keeping the low 16 bits; nothing when the text is refused.
std::optional<std::uint16_t> ReadAddress(const QLineEdit& edit);

extern const QString kMessageBitIndexUnset;
extern const QString kMessageAddressInvalid;
