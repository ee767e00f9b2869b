/*
 * Keeps a menu as a tree of items that own their popups, and builds Qt menus from it when one is
 * to be shown. Look-ups and edits work on the tree alone, so a QMenu built earlier does not follow
 * them. As a menu opens, its commands' states are asked of the owner window and then its parents.
 * A chosen command goes back to the owner as WM_COMMAND, or is returned as an id when
 * TrackPopupMenu is asked for that.
 */
#include "ui/win/menu.h"

#include <QAction>
#include <algorithm>
#include <utility>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "base/text/convert.h"
#include "base/text/keytext.h"
#include "ui/win/messagemap.h"
#include "ui/win/window.h"
#include "uiseam/commands.h"
#include "uiseam/texts.h"

namespace bvui {

Menu::Menu(const Menu& other) { *this = other; }

Menu& Menu::operator=(const Menu& other) {
  // Assigning a menu to itself must stop here, since the clear below would empty the source as
  // well.
  if (this == &other) return *this;
  items_.clear();
  for (const Item& i : other.items_) {
    // Popups are cloned through the copy constructor, which comes back here for the next level, so
    // two menus never share a popup.
    Item copy{i.id, i.flags, i.text, i.popup ? std::make_unique<Menu>(*i.popup) : nullptr};
    items_.push_back(std::move(copy));
  }
  return *this;
}

Menu Menu::FromResource(const std::vector<bvsys::ResMenuItem>& items) {
  Menu menu;
  for (const bvsys::ResMenuItem& r : items) {
    Item item;
    // The resource's flags are taken unchanged and later tested with the MF_ masks. A popup or
    // separator keeps the item's default id.
    item.flags = r.flags;
    item.text = Utf8ToUtf16(r.text);
    if (r.flags & bvsys::kMenuPopup) {
      item.popup = std::make_unique<Menu>(FromResource(r.items));
    } else if (!(r.flags & bvsys::kMenuSeparator)) {
      item.id = r.id;
    }
    menu.items_.push_back(std::move(item));
  }
  return menu;
}

uint32_t Menu::GetMenuItemID(int pos) const {
  if (pos < 0 || pos >= GetMenuItemCount()) return 0xFFFFFFFFu;
  const Item& item = items_[static_cast<size_t>(pos)];
  // A popup has no command id, so it answers the same value as a position out of range.
  return item.popup ? 0xFFFFFFFFu : item.id;
}

Menu* Menu::GetSubMenu(int pos) {
  if (pos < 0 || pos >= GetMenuItemCount()) return nullptr;
  return items_[static_cast<size_t>(pos)].popup.get();
}

const Menu* Menu::GetSubMenu(int pos) const { return const_cast<Menu*>(this)->GetSubMenu(pos); }

// By position this looks at this level alone and may return a popup or a separator. By id it goes
// depth first through the popups, and the first command with that id wins. The pointer is good
// until the items around it are inserted or removed.
Menu::Item* Menu::Find(uint32_t id_or_pos, uint32_t flags) {
  if (flags & MF_BYPOSITION) return id_or_pos < items_.size() ? &items_[id_or_pos] : nullptr;
  for (Item& item : items_) {
    if (!item.popup && !(item.flags & MF_SEPARATOR) && item.id == id_or_pos) return &item;
    if (item.popup)
      if (Item* found = item.popup->Find(id_or_pos, flags)) return found;
  }
  return nullptr;
}

const Menu::Item* Menu::FindItem(uint32_t id_or_pos, uint32_t flags) const {
  return const_cast<Menu*>(this)->Find(id_or_pos, flags);
}

std::wstring Menu::GetMenuString(uint32_t id_or_pos, uint32_t flags) const {
  const Item* item = FindItem(id_or_pos, flags);
  return item ? item->text : std::wstring();
}

uint32_t Menu::GetMenuState(uint32_t id_or_pos, uint32_t flags) const {
  const Item* item = FindItem(id_or_pos, flags);
  return item ? item->flags : 0xFFFFFFFFu;
}

bool Menu::AppendMenu(uint32_t flags, uint32_t id, const std::wstring& text) {
  Item item;
  // MF_POPUP is dropped because an item made here has no popup menu behind it; AppendPopup is the
  // way to add one.
  item.flags = flags & ~MF_POPUP;
  item.id = (flags & MF_SEPARATOR) ? 0 : id;
  item.text = text;
  items_.push_back(std::move(item));
  return true;
}

bool Menu::AppendPopup(uint32_t flags, const Menu& popup, const std::wstring& text) {
  Item item;
  item.flags = (flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) | MF_POPUP;
  item.text = text;
  // The popup is copied, so later changes to the caller's menu do not reach this one.
  item.popup = std::make_unique<Menu>(popup);
  items_.push_back(std::move(item));
  return true;
}

bool Menu::InsertMenu(uint32_t pos, uint32_t flags, uint32_t id, const std::wstring& text) {
  if (flags & MF_POPUP) return false;
  Item item;
  item.flags = flags & ~MF_BYPOSITION;
  item.id = (flags & MF_SEPARATOR) ? 0 : id;
  item.text = text;
  // The position counts at this level, and one past the end appends: position 10 in a menu of 3
  // items inserts at 3.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(pos, items_.size())), std::move(item));
  return true;
}

bool Menu::RemoveMenu(uint32_t id_or_pos, uint32_t flags) {
  if (flags & MF_BYPOSITION) {
    if (id_or_pos >= items_.size()) return false;
    // Erasing a popup item destroys its whole submenu with it.
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(id_or_pos));
    return true;
  }
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (!it->popup && !(it->flags & MF_SEPARATOR) && it->id == id_or_pos) {
      // The erase invalidates the iterator, so the loop has to end here; a second item with the
      // same id stays.
      items_.erase(it);
      return true;
    }
    if (it->popup && it->popup->RemoveMenu(id_or_pos, flags)) return true;
  }
  return false;
}

int Menu::EnableMenuItem(uint32_t id_or_pos, uint32_t flags) {
  Item* item = Find(id_or_pos, flags);
  if (!item) return -1;
  const int previous = static_cast<int>(item->flags & (MF_GRAYED | MF_DISABLED));
  // Both bits are replaced together, so flags with neither of them enable the item. The caller
  // gets the bits as they were, or -1 when there is no such item.
  item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

int Menu::CheckMenuItem(uint32_t id_or_pos, uint32_t flags) {
  Item* item = Find(id_or_pos, flags);
  if (!item) return -1;
  const int previous = static_cast<int>(item->flags & MF_CHECKED);
  item->flags = (item->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

void Menu::AppendAcceleratorTexts(const AcceleratorTable& table) {
  std::map<uint32_t, std::wstring> texts;
  GetAcceleratorTexts(&table, texts);
  for (Item& item : items_) {
    if (item.popup) {
      item.popup->AppendAcceleratorTexts(table);
      continue;
    }
    // A text that already has a tab keeps its own key text, which also makes a second call
    // harmless: "Open" becomes "Open\tCtrl+O" once and is then passed over.
    if (item.flags & MF_SEPARATOR || item.text.find(L'\t') != std::wstring::npos) continue;
    auto it = texts.find(item.id);
    if (it != texts.end()) item.text += L"\t" + it->second;
  }
}

namespace {

std::wstring CommandString(uint32_t id) {
  if (id == 0) return {};
  // The recent-file commands share one string, stored under the first id of their range.
  return LoadStringText(id >= cmd::kRecentFirst && id <= cmd::kRecentLast ? cmd::kRecentFirst : id);
}

}  // namespace

std::wstring CommandPrompt(uint32_t id) {
  const std::wstring text = CommandString(id);
  // The string holds the prompt, a line break, then the tip: "Open a file\nOpen" gives the prompt
  // "Open a file" and the tip "Open". Without a break, both are the whole string.
  return text.substr(0, text.find(L'\n'));
}

std::wstring CommandTip(uint32_t id) {
  const std::wstring text = CommandString(id);
  const size_t line = text.find(L'\n');
  return line == std::wstring::npos ? text : text.substr(line + 1);
}

// Walks from the owner up through its parents and takes the answer of the first window that
// handles the query. Each window gets a fresh CmdUI, so one that does not handle it leaves nothing
// behind. If none does, the default CommandState is returned.
CommandState QueryCommandState(Window& owner, uint32_t id) {
  CommandState state;
  for (Window* w = &owner; w && w->IsWindow(); w = w->GetParent()) {
    CmdUI ui(id);
    if (w->OnCmdMsg(id, 0, &ui)) {
      state.enabled = ui.Enabled();
      state.check = ui.Check();
      if (ui.Text()) {
        state.has_text = true;
        state.text = *ui.Text();
      }
      return state;
    }
  }
  return state;
}

namespace {

// Qt shows "&&" as "&" and the text after a tab as the shortcut column.
QString ActionText(const std::wstring& text) { return QString::fromStdWString(text); }

// Adds the items to a menu or a menu bar and collects this level's commands for the state query.
// Submenus go through BuildQMenu, which collects and connects their own.
void Fill(const Menu& menu, QWidget* qmenu, Window* owner, std::vector<std::pair<QAction*, uint32_t>>& commands) {
  for (const Menu::Item& item : menu.Items()) {
    if (item.flags & MF_SEPARATOR) {
      auto* sep = new QAction(qmenu);
      sep->setSeparator(true);
      qmenu->addAction(sep);
      continue;
    }
    if (item.popup) {
      QMenu* sub = item.popup->BuildQMenu(qmenu, owner);
      sub->setTitle(ActionText(item.text));
      // A greyed popup item does not open.
      sub->menuAction()->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
      qmenu->addAction(sub->menuAction());
      continue;
    }
    auto* action = new QAction(ActionText(item.text), qmenu);
    action->setData(static_cast<uint>(item.id));
    // The status bar shows the command's prompt while the item is current.
    action->setStatusTip(QString::fromStdWString(CommandPrompt(item.id)));
    // Qt ignores setChecked on an action that is not checkable, so this has to come first.
    action->setCheckable(item.flags & MF_CHECKED);
    action->setChecked(item.flags & MF_CHECKED);
    action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    qmenu->addAction(action);
    commands.emplace_back(action, item.id);
    if (owner) {
      // The handle is captured rather than the pointer, as the window may be gone by the time the
      // action is triggered. The id travels in the low 16 bits of the WPARAM.
      const HWND target = owner->GetSafeHwnd();
      const uint32_t id = item.id;
      QObject::connect(action, &QAction::triggered, action, [target, id] {
        SendMessage(target, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), kCommandFromMenu), 0);
      });
    }
  }
}

// Asks the window of `target` for the state of each command just before
// `qmenu` opens; `withTexts` also takes the check mark's room and the texts
// the window gives.
void QueryStatesOnShow(QMenu* qmenu, HWND target, std::vector<std::pair<QAction*, uint32_t>> commands,
                       bool withTexts) {
  QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [target, commands = std::move(commands), withTexts] {
    // The window is looked up again at each opening; if it no longer exists, the actions stay as
    // they were.
    Window* w = Window::FromHandle(target);
    if (!w) return;
    for (const auto& [action, id] : commands) {
      const CommandState s = QueryCommandState(*w, id);
      action->setEnabled(s.enabled);
      // A checked action stays checkable for this pass, so that the next line can take its mark
      // away.
      if (withTexts) action->setCheckable(s.check != 0 || action->isChecked());
      action->setChecked(s.check != 0);
      if (withTexts && s.has_text) action->setText(QString::fromStdWString(s.text));
    }
  });
}

}  // namespace

// The menu belongs to `parent`, or to the caller when that is null. Without an owner, no states
// are asked for and no WM_COMMAND is sent.
QMenu* Menu::BuildQMenu(QWidget* parent, Window* owner) const {
  auto* qmenu = new QMenu(parent);
  std::vector<std::pair<QAction*, uint32_t>> commands;
  Fill(*this, qmenu, owner, commands);
  if (owner) {
    // The state of each item is asked for just before the menu opens.
    QueryStatesOnShow(qmenu, owner->GetSafeHwnd(), std::move(commands), true);
  }
  return qmenu;
}

void Menu::FillMenuBar(QMenuBar* bar, Window* owner) const {
  // The menus shown before go once their turn is over (one of them may be
  // the menu whose command is filling the bar again).
  const QList<QMenu*> previous = bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
  // Clearing the bar removes the actions but does not delete the menus, hence the list taken
  // beforehand.
  bar->clear();
  for (QMenu* menu : previous) menu->deleteLater();
  for (const Item& item : items_) {
    if (item.popup) {
      QMenu* sub = item.popup->BuildQMenu(bar, owner);
      sub->setTitle(ActionText(item.text));
      bar->addMenu(sub);
    } else if (!(item.flags & MF_SEPARATOR)) {
      // A command directly on the bar goes through a one-item menu so that Fill can be reused.
      // Nothing opens for it, so its state is what the item's flags say.
      std::vector<std::pair<QAction*, uint32_t>> commands;
      Menu single;
      single.AppendMenu(item.flags, item.id, item.text);
      Fill(single, bar, owner, commands);
    }
  }
}

// Shows the menu and returns at once; the menu deletes itself when it closes. Popup items are left
// out, so it has one level.
void ShowPopupMenu(const Menu& menu, uint32_t flags, int x, int y, Window& owner) {
  QWidget* parent = owner.Widget();
  if (!parent) return;
  auto* qmenu = new QMenu(parent);
  qmenu->setAttribute(Qt::WA_DeleteOnClose);
  const HWND target = owner.GetSafeHwnd();
  std::vector<std::pair<QAction*, uint32_t>> commands;
  for (const Menu::Item& item : menu.Items()) {
    if (item.flags & MF_SEPARATOR) {
      qmenu->addSeparator();
      continue;
    }
    if (item.popup) continue;
    QAction* action = qmenu->addAction(ActionText(item.text));
    action->setCheckable(item.flags & MF_CHECKED);
    action->setChecked(item.flags & MF_CHECKED);
    action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    const uint32_t id = item.id;
    commands.emplace_back(action, id);
    QObject::connect(action, &QAction::triggered, qmenu, [target, id] {
      // Posted, not sent, so the command is handled from the message loop and not inside the
      // closing menu's signal.
      PostMessage(target, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), kCommandFromMenu), 0);
    });
  }
  if (!(flags & TPM_NONOTIFY)) {
    // Texts stay as given, and an item without MF_CHECKED shows no mark, since its action is not
    // checkable. With TPM_NONOTIFY the item flags alone decide.
    QueryStatesOnShow(qmenu, target, std::move(commands), false);
  }
  qmenu->popup(QPoint(x, y));
}

// Runs the menu and waits for the choice. With TPM_RETURNCMD the id is returned and no WM_COMMAND
// is sent; otherwise the result is 1 once a command was chosen. Either way 0 means nothing was
// chosen.
int TrackPopupMenu(const Menu& menu, uint32_t flags, int x, int y, Window& owner) {
  const bool return_cmd = flags & TPM_RETURNCMD;
  // Built without an owner for TPM_RETURNCMD, since an owner would make the actions send
  // WM_COMMAND as well.
  std::unique_ptr<QMenu> qmenu(menu.BuildQMenu(nullptr, return_cmd ? nullptr : &owner));
  if (return_cmd) {
    // The states still come from the owner.
    const HWND target = owner.GetSafeHwnd();
    QObject::connect(qmenu.get(), &QMenu::aboutToShow, qmenu.get(), [target, m = qmenu.get()] {
      Window* w = Window::FromHandle(target);
      if (!w) return;
      // The search takes in the submenus, so their commands get their states when the top menu
      // opens. Separators and submenu titles carry no command and are passed over.
      for (QAction* a : m->findChildren<QAction*>()) {
        if (a->isSeparator() || a->menu() || !a->data().isValid()) continue;
        const CommandState s = QueryCommandState(*w, a->data().toUInt());
        a->setEnabled(s.enabled);
        a->setChecked(s.check != 0);
      }
    });
  }
  // The size is needed before the menu is shown, to turn the given point into its top left corner.
  // With x 500 and a width of 120, right alignment gives 380 and centring 440; right wins if both
  // are set.
  const QSize size = qmenu->sizeHint();
  QPoint at(x, y);
  if (flags & TPM_RIGHTALIGN) at.rx() -= size.width();
  else if (flags & TPM_CENTERALIGN) at.rx() -= size.width() / 2;
  if (flags & TPM_BOTTOMALIGN) at.ry() -= size.height();
  else if (flags & TPM_VCENTERALIGN) at.ry() -= size.height() / 2;
  QAction* chosen = qmenu->exec(at);
  if (!chosen || !chosen->data().isValid()) return 0;
  const uint32_t id = chosen->data().toUInt();
  return return_cmd ? static_cast<int>(id) : 1;
}

}  // namespace bvui
