#include "panel/PropertyControls.h"

#include <QEvent>
#include <QTimer>

#include "panel/ParseHexAddress.h"

#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <string_view>

const QString kMessageBitIndexUnset = QStringLiteral("Must set the Bit Index of this segment");
const QString kMessageAddressInvalid = QStringLiteral("Please fill the [Address] correctlly!");

namespace {
constexpr int kBitCount = 8;

// Restores its dialog as soon as the window manager has minimized it.
class CStayUnminimized : public QObject {
public:
  explicit CStayUnminimized(QDialog& dialog) : QObject(&dialog), m_dialog(dialog) {}

  bool eventFilter(QObject* pWatched, QEvent* event) override {
    if (pWatched == &m_dialog && event->type() == QEvent::WindowStateChange && m_dialog.isMinimized()) {
      // After the state change is through, not inside it.
      QTimer::singleShot(0, &m_dialog, [this] {
        m_dialog.setWindowState(m_dialog.windowState() & ~Qt::WindowMinimized);
        m_dialog.show();
        m_dialog.raise();
        m_dialog.activateWindow();
      });
    }
    return false;
  }

private:
  QDialog& m_dialog;
};
constexpr int kTemplateFontPoints = 8;
} // namespace

void UseTemplateFont(QDialog& dialog) {
  // The controls' places are dialog units of an 8-point font; text in the application's larger
  // default font would crowd the boxes its labels stand beside.
  QFont font = dialog.font();
  font.setPointSize(kTemplateFontPoints);
  dialog.setFont(font);
}

void UseModalDialogFrame(QDialog& dialog) {
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Some window managers keep minimizing in their menus and keys whatever the frame asks for:
  // the dialog comes straight back.
  dialog.installEventFilter(new CStayUnminimized(dialog));
}

QPushButton* CreatePropertyButton(QDialog* pDialog, int id, const char* text, int x, int y,
                                  int cx, int cy) {
  auto* button = new QPushButton(QString::fromLatin1(text), pDialog);
  button->setObjectName(QString::number(id));
  button->setGeometry(kDialogUnits8pt.ToPixels(x, y, cx, cy));
  button->setAutoDefault(false);
  return button;
}

QLineEdit* CreateAddressEdit(QDialog* pDialog, int id, int x, int y, int cx, int cy) {
  auto* edit = new QLineEdit(pDialog);
  edit->setObjectName(QString::number(id));
  edit->setGeometry(kDialogUnits8pt.ToPixels(x, y, cx, cy));
  return edit;
}

QComboBox* CreateBitIndexCombo(QWidget* pParent, int id, int x, int y, int cx) {
  auto* combo = new QComboBox(pParent);
  combo->setObjectName(QString::number(id));
  combo->setEditable(true);
  // Typing never adds entries: the box offers "0" to "7" and nothing else.
  combo->setInsertPolicy(QComboBox::NoInsert);
  const QRect place = kDialogUnits8pt.ToPixels(x, y, cx, 0);
  combo->setGeometry(place.x(), place.y(), place.width(), combo->sizeHint().height());
  return combo;
}

void CreateLabel(QWidget* pParent, const char* text, int x, int y, int cx, int cy) {
  auto* label = new QLabel(QString::fromLatin1(text), pParent);
  QRect place = kDialogUnits8pt.ToPixels(x, y, cx, cy);
  // The template's width fits its own font; a wider font here must not cut the text short.
  place.setWidth(std::max(place.width(), label->sizeHint().width()));
  label->setGeometry(place);
}

void FillBitIndexCombo(QComboBox& combo) {
  for (int value = 0; value < kBitCount; ++value) {
    const QString text = QString::number(value);
    int place = 0;
    while (place < combo.count() && combo.itemText(place) < text)
      ++place;
    combo.insertItem(place, text);
  }
  combo.setCurrentIndex(-1);
}

void ShowBitIndex(QComboBox& combo, std::uint8_t bitIndex) {
  combo.setCurrentIndex(bitIndex < combo.count() ? bitIndex : -1);
}

std::optional<std::uint8_t> SelectedBitIndex(const QComboBox& combo) {
  int selected = combo.currentIndex();
  // Typing into the box's field leaves the list's selection where it was while the field shows
  // something else. What the user sees is what counts: an entry's text selects that entry, any
  // other text selects nothing.
  if (combo.isEditable())
    selected = combo.findText(combo.currentText(), Qt::MatchExactly);
  if (selected < 0)
    return std::nullopt;
  return static_cast<std::uint8_t>(selected);
}

QString FormatAddress(std::uint16_t address) {
  return QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper();
}

std::optional<std::uint16_t> ReadAddress(const QLineEdit& edit) {
  const QString text = edit.text();
  const auto value = ParseHexAddress(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
  if (!value)
    return std::nullopt;
  return static_cast<std::uint16_t>(*value & 0xFFFFu);
}
