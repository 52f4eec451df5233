// The caller's menus after the logon commands: each menu drawn, the entries the caller's level
// and flags allow, the modules and questionnaires they run, and the others on line (who, the
// messages) joined before the first menu.
#include <cstdint>
#include <string>
#include <vector>

#include "dos/ascii.h"
#include "host/host.h"
#include "hosts/bbshost/nodes/node_call.h"
#include "hosts/bbshost/nodes/node_relay.h"
#include "hosts/bbshost/board/menus.h"

namespace bbshost {

void NodeCall::JoinOthers() {
  const host::ConstUserView user(*host_.data().CurrentUser);
  const std::string alias = user.Alias();
  // Hidden before named, so that no list the listener sends in between shows the sysop's call.
  if (settings_.whoHidesSysop && dos::LowerAscii(user.Name()) == dos::LowerAscii(settings_.sysopName)) {
    link_.Status("H");
  }
  link_.Status("N " + (settings_.whoShowsAlias && !alias.empty() ? alias : user.Name()));
  // The sysop's hot keys start the chats: while one runs, the caller is chatting with the sysop.
  host_.SetHotKeyReport([this](bool running) {
    if (running) {
      doingBeforeHotKey_ = link_.Doing(std::string(kChattingText));
    } else {
      link_.Doing(doingBeforeHotKey_);
    }
  });
  host_.SetPromptVisitor([this] { return others_.ShowNotes(); });
}

int NodeCall::MenuKey() {
  for (;;) {
    if (others_.ShowNotes()) Say("\n\x03" "Your choice: \x0F");
    if (const auto key = host_.ReadKeyWithin(kWatchMs)) return *key;
    if (gone()) return host::kKeyEsc;
  }
}

void NodeCall::RunMenus() {
  const MenuAccess may = [this](std::uint16_t level, std::uint32_t flags) {
    return host_.CheckAccess(level, flags);
  };
  std::vector<const Menu*> path{setup_.menus->Find(kFirstMenu)};
  bool show = true;
  while (!gone() && !path.empty()) {
    const Menu& menu = *path.back();
    host_.SetLocalOutput(true);
    host_.SetRemoteOutput(true);
    host_.SetColour(0x07);
    if (show) {
      Say("\n\x06" + (menu.title.empty() ? menu.name : menu.title) + "\x07\n\n");
      for (const MenuEntry* entry : UsableEntries(menu, may)) {
        Say(std::string("  \x05") + entry->key + "\x07  " + entry->text + "\n");
      }
      Say("\n\x03" "Your choice: \x0F");
      show = false;
    }
    const int key = MenuKey();
    if (gone()) return;
    const MenuEntry* entry = ChooseEntry(menu, key, may);
    if (entry == nullptr) {
      // Enter or "?" shows the menu again (after a sysop's chat cleared the screen, say); any
      // other key no usable entry has does nothing.
      if (key == host::kKeyEnter || key == '?') {
        Say("\n");
        show = true;
      }
      continue;
    }
    Say(std::string(1, entry->key) + "\x07\n");
    show = true;
    switch (entry->action) {
      case MenuAction::Module:
        link_.Doing(entry->argument);
        host_.RunCommand(entry->argument);
        link_.Doing("");
        break;
      case MenuAction::Questionnaire:
        link_.Doing("questionnaire " + entry->argument);
        (void)host_.MenuFunction(12, entry->argument);
        link_.Doing("");
        break;
      case MenuAction::Menu:
        if (const Menu* next = setup_.menus->Find(entry->argument)) path.push_back(next);
        break;
      case MenuAction::Back:
        if (path.size() > 1) path.pop_back();
        break;
      case MenuAction::Who:
        // The list stays on the screen: only the prompt follows, and Enter shows the menu.
        others_.Who();
        Say("\n\x03" "Your choice: \x0F");
        show = false;
        break;
      case MenuAction::SshKey:
        AddSshKey();
        break;
      case MenuAction::Message:
        others_.Message();
        break;
      case MenuAction::ToggleMessages:
        others_.ToggleMessages();
        break;
      case MenuAction::LogOff:
        Say("\x06" "Goodbye, and thanks for calling!\x07\n");
        return;
    }
  }
}

}  // namespace bbshost
