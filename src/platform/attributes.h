// DOS attributes kept as Samba and Wine keep them: read-only is a missing
// owner-write bit or 0x01 in the stored attributes; hidden, system and
// archive live in the extended attribute user.DOSATTRIB ("0x.." text form,
// or Samba's binary form where it decodes); directory comes from the type.
#pragma once

#include "platform/attribute_calls.h"
#include "platform/attribute_codec.h"
#include "platform/entry_lookahead.h"
