#pragma once
// Helpers, containers and streams of the imaging core (free routines of the
// ravovirov unit that every imaging unit shares).
#include "imaging/core/hyiedefs.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/lists.h"
#include "imaging/core/ravovirov/streams.h"
#include "imaging/core/ravovirov/toolkit.h"
