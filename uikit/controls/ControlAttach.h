// Controls attach in one step: a control is made in its parent and attached
// at once (SubclassWindow(), OnInitControl() for the edit boxes). One that is
// shown without that is a programming error: debug builds stop at the
// assertion; other builds attach it then, so it is never an empty control.
#pragma once

#include <cassert>

namespace orvel::controls {

template <class Attach>
void EnsureAttachedWhenShown(bool attached, Attach attach)
{
    assert(attached && "a control is attached right after it is made in its parent");
    if (!attached)
        attach();
}

}  // namespace orvel::controls
