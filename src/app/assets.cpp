/*
 * Defines the shared asset table that boot.cpp fills with picture and font handles.
 */
#include "app/assets.h"

AssetTable assets{};
