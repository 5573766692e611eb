/*
 * A fixed security record for the page: a content security policy plus several shell switches.
 */
#include "security_settings.h"

namespace kavrino {

trellis::SecuritySettings security_settings() {
    trellis::SecuritySettings s;
    // Every source is limited to the page's own origin, except that styles may also be inline and
    // images may also come from data: URLs.
    s.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
    s.csp_modification_off = false;
    s.local_file_scheme_enabled = false;
    s.page_pattern = trellis::PagePattern::Direct;
    s.lock_prototype = false;
    return s;
}

}  // namespace kavrino
