#pragma once
// The HTML transform layer in one include:
//   transform_html (transform.hpp)     re-serialises HTML through the event tokenizer, adding
//                                      empty attributes to root-level and to all elements and
//                                      recording what each tracked element got; malformed
//                                      markup is an HtmlTransformError
//   transform_html_into, transform_first_size   the same, into storage the caller gives
//   mark_html (marking.hpp)            one pass that splices the root attributes into
//                                      root-level start tags and cuts the text around
//                                      placeholder <template> elements; never fails on markup
//   mark_html_into, mark_first_size    the same, into storage the caller gives
//   OutputStorage (output.hpp)         that storage, grown when the text outgrows it
//   Tokenizer (tokenizer.hpp)          the markup events, their text as written
//   HtmlTransformError (error.hpp)     the one error: a message shown as it stands
// Text is UTF-8 and passes through byte for byte; every delimiter is ASCII. Offsets are 32-bit:
// longer inputs are refused. The results borrow nothing, except the views of the *_into
// forms, which point into the input.

#include "html_transform/error.hpp"
#include "html_transform/marking.hpp"
#include "html_transform/tokenizer.hpp"
#include "html_transform/transform.hpp"
