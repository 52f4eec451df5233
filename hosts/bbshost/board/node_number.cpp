/*
 * Swaps the node folder at the end of a work path when settings move to another node, say "NODE1\"
 * for "NODE3\".
 */
#include "hosts/bbshost/board/node_number.h"

namespace bbshost {

std::string NodeFolder(unsigned node) { return "NODE" + std::to_string(node) + "\\"; }

void SetNodeNumber(BoardSettings& settings, std::uint16_t node) {
  const std::string own = NodeFolder(settings.node);
  // The size test must come first, as the subtraction would wrap for a path shorter than the
  // folder name.
  if (settings.workPath.size() >= own.size() &&
      settings.workPath.compare(settings.workPath.size() - own.size(), own.size(), own) == 0) {
    settings.workPath.resize(settings.workPath.size() - own.size());
  }
  settings.workPath += NodeFolder(node);
  settings.node = node;
}

}  // namespace bbshost
