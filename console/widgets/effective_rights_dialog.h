#pragma once
// "View effective rights": a rights mask shown as the sixteen rights in plain language, each
// marked when granted. The dialog computes nothing; the callers pass the mask.

#include <QDialog>
#include <QString>
#include <cstdint>

#include <QIcon>

class QLabel;
class QTreeWidget;

namespace kx {

// The mark of a granted right (a green tick), for the rights lists of the console.
QIcon GrantedIcon();

// The database variant and the entry variant (they differ in the first five rows' texts). Both
// show the dialog modally.
void ShowEffectiveRights(QWidget* parent, const QString& principal_name, const QString& object_name,
                         std::uint32_t rights);
void ShowEffectiveEntryRights(QWidget* parent, const QString& principal_name, const QString& object_name,
                              std::uint32_t rights);

class EffectiveRightsDialog : public QDialog {
  Q_OBJECT

public:
  EffectiveRightsDialog(QWidget* parent, bool entry_variant, const QString& principal_name,
                        const QString& object_name, std::uint32_t rights);

  QLabel* Heading() const { return heading_; }
  QTreeWidget* List() const { return list_; }

private:
  QLabel* heading_ = nullptr;
  QTreeWidget* list_ = nullptr;
};

}  // namespace kx
