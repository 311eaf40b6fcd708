/*
 * Maps exact friend-link state texts to the good, bad or muted colour; other text yields an
 * invalid colour.
 */
#include "app/lists/cell_looks.h"

#include "links/friend_links.h"

namespace tallyra {

QColor FriendLinkStateColour(const Text &state)
{
    if (state == kLinkedBack)
        return kGoodColour;
    if (state == kNotLinkedBack)
        return kBadColour;
    if (state == kLinkedPageUnreachable)
        return kMutedColour;
    return {};
}

} // namespace tallyra
