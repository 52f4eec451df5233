// The login on a node: the caller's name and password, the user claimed for this node
// (login.cpp); a new name is registered (registration.cpp).
#pragma once

#include <string>
#include <string_view>

namespace bbshost {

// The name a caller typed at "Your name:" (the line editor's name mode has already dropped
// leading and doubled blanks) without the blanks at its end, so that "Ann Lee " finds Ann Lee;
// empty when nothing but blanks was typed.
[[nodiscard]] std::string LoginName(std::string_view typed);

}  // namespace bbshost
