// The scripted IMAP server and the cutting proxy live in tests/support, shared
// with the jobs' tests.
#pragma once

#include "scripted_imap_server.h"
