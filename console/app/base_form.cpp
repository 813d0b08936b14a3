#include "console/app/base_form.h"

#include <QAbstractItemView>
#include <QAction>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/widgets/filter_edit.h"

namespace kx {

namespace {

int Scaled(int value) { return static_cast<int>(std::lround(value * g_ScaleFactor)); }

}  // namespace

TfrmBaseForm::TfrmBaseForm(QWidget* parent) : QWidget(parent), open_width_(Scaled(160)), compact_width_(Scaled(48)) {
  pnlHeader = new QWidget(this);
  pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
  Image1 = new QLabel(pnlHeader);
  Image1->setObjectName(QStringLiteral("Image1"));
  lblHeader = new QLabel(QStringLiteral("HEADER"), pnlHeader);
  lblHeader->setObjectName(QStringLiteral("lblHeader"));
  QFont header = lblHeader->font();
  header.setPointSizeF(header.pointSizeF() * 1.4);
  lblHeader->setFont(header);
  lblStatus = new QLabel(pnlHeader);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setTextFormat(Qt::PlainText);
  lblStatus->setMinimumWidth(1);
  lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  btnMenu = new QToolButton(pnlHeader);
  btnMenu->setObjectName(QStringLiteral("btnMenu"));
  btnMenu->setText(QStringLiteral("\u2261"));
  connect(btnMenu, &QToolButton::clicked, this, [this] {
    // One fold state for every page, from now on and at the next start.
    g_SplitOpen = !g_SplitOpen;
    ApplySplitOpen();
  });
  auto* titles = new QVBoxLayout;
  titles->addWidget(lblHeader);
  titles->addWidget(lblStatus);
  auto* header_layout = new QHBoxLayout(pnlHeader);
  header_layout->addWidget(Image1);
  header_layout->addLayout(titles, 1);
  header_layout->addWidget(btnMenu, 0, Qt::AlignTop);

  pnlToolbar = new QWidget(this);
  pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
  edtSearch = new FilterEdit(pnlToolbar);
  connect(edtSearch, &FilterEdit::filterChanged, this, [this](const QString& term) {
    FSearchTerm = term;
    PopulateList();
  });
  auto* toolbar_layout = new QHBoxLayout(pnlToolbar);
  toolbar_layout->setContentsMargins(0, 0, 0, 0);
  toolbar_layout->addWidget(edtSearch);

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setChildrenCollapsible(false);
  pnlClient = new QWidget(Splitter1);
  pnlClient->setObjectName(QStringLiteral("pnlClient"));
  client_layout_ = new QVBoxLayout(pnlClient);
  client_layout_->setContentsMargins(0, 0, 0, 0);
  client_layout_->addWidget(pnlToolbar);
  SplitView1 = new QWidget(Splitter1);
  SplitView1->setObjectName(QStringLiteral("SplitView1"));
  menu_layout_ = new QVBoxLayout(SplitView1);
  menu_layout_->setContentsMargins(0, 0, 0, 0);
  menu_layout_->addStretch(1);  // buttons stack at the top
  Splitter1->addWidget(pnlClient);
  Splitter1->addWidget(SplitView1);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
    if (!Splitter1CanResize(Splitter1->sizes().value(1))) ApplySplitOpen();
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pnlHeader);
  layout->addWidget(Splitter1, 1);
  ApplySplitOpen();
}

QToolButton* TfrmBaseForm::AddPageAction(QAction* action, std::function<bool()> enabled) {
  auto* button = new QToolButton(SplitView1);
  button->setObjectName(QStringLiteral("btn") + action->objectName());
  button->setDefaultAction(action);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  addAction(action);
  // Before the stretch, so that the order stays the order of adding.
  menu_layout_->insertWidget(menu_layout_->count() - 1, button);
  actions_.push_back({action, std::move(enabled), button});
  RefreshButtons();
  return button;
}

void TfrmBaseForm::ConnectList(QAbstractItemView* view, QAction* main_action) {
  connect(view, &QAbstractItemView::doubleClicked, this, [this, main_action] {
    UpdateActions();
    if (main_action != nullptr && main_action->isEnabled()) main_action->trigger();
  });
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
    UpdateActions();
    QMenu menu;
    FillPopupMenu(menu);
    if (!menu.isEmpty()) menu.exec(view->viewport()->mapToGlobal(at));
  });
  const auto rearrange = [this] { ArrangeButtons(); };
  if (view->selectionModel() != nullptr) {
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, rearrange);
  }
  if (view->model() != nullptr) {
    connect(view->model(), &QAbstractItemModel::modelReset, this, rearrange);
    connect(view->model(), &QAbstractItemModel::rowsInserted, this, rearrange);
    connect(view->model(), &QAbstractItemModel::rowsRemoved, this, rearrange);
  }
}

void TfrmBaseForm::UpdateActions() {
  for (const PageAction& entry : actions_) entry.action->setEnabled(!entry.enabled || entry.enabled());
}

void TfrmBaseForm::ArrangeButtons() {
  SplitView1->setUpdatesEnabled(false);
  UpdateActions();
  for (const PageAction& entry : actions_) entry.button->setVisible(entry.action->isEnabled());
  SplitView1->setUpdatesEnabled(true);
}

void TfrmBaseForm::FillPopupMenu(QMenu& menu) const {
  menu.clear();
  for (const PageAction& entry : actions_) {
    if (entry.action->isEnabled()) menu.addAction(entry.action);
  }
}

void TfrmBaseForm::RefreshButtons() {
  SplitView1->setUpdatesEnabled(false);
  for (const PageAction& entry : actions_) {
    if (g_SplitOpen) {
      entry.button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      entry.button->setToolTip(QString());
    } else {
      entry.button->setToolButtonStyle(Qt::ToolButtonIconOnly);
      entry.button->setToolTip(entry.action->toolTip());
    }
  }
  Splitter1->handle(1)->setEnabled(g_SplitOpen);
  SplitView1->setUpdatesEnabled(true);
}

void TfrmBaseForm::ApplySplitOpen() {
  const int width = g_SplitOpen ? open_width_ : compact_width_;
  SplitView1->setFixedWidth(width);
  if (g_SplitOpen) {
    SplitView1->setMinimumWidth(0);
    SplitView1->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  const int total = Splitter1->width();
  Splitter1->setSizes({std::max(total - width, 1), width});
  RefreshButtons();
}

bool TfrmBaseForm::Splitter1CanResize(int new_width) {
  const int centre = Splitter1->width() - new_width;
  if (!g_SplitOpen || new_width <= 2 * compact_width_ || new_width >= centre / 2) return false;
  open_width_ = new_width;
  return true;
}

QString TfrmBaseForm::StatusLine(const StatusTexts& texts, int listed, int total, bool filtered) {
  if (listed == 0) return texts.none;
  if (filtered) return texts.filtered.arg(listed).arg(total);
  return texts.all.arg(listed);
}

void TfrmBaseForm::SetStatus(const QString& text) {
  status_ = text;
  ElideStatus();
}

void TfrmBaseForm::ElideStatus() {
  lblStatus->setToolTip(status_);
  // A page whose status line wraps shows it whole.
  if (lblStatus->wordWrap()) {
    lblStatus->setText(status_);
    return;
  }
  lblStatus->setText(lblStatus->fontMetrics().elidedText(status_, Qt::ElideRight, std::max(lblStatus->width(), 1)));
}

void TfrmBaseForm::SelectLastID(QAbstractItemView& view, const QString& last_id, int id_role) {
  const QAbstractItemModel* model = view.model();
  if (model == nullptr || model->rowCount() == 0) return;
  QModelIndex chosen = model->index(0, 0);
  if (!last_id.isEmpty()) {
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      if (index.data(id_role).toString() == last_id) {
        chosen = index;
        break;
      }
    }
  }
  view.selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view.scrollTo(chosen);
}

void TfrmBaseForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplySplitOpen();
}

void TfrmBaseForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ElideStatus();
}

}  // namespace kx
