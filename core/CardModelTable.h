#pragma once

#include <vector>

#include "core/CardModelList.h"

// The 66 card models the program knows without any registry entry, in matching order.
const std::vector<CardMP::CardModelEntry>& CardModelTable();
