/*
 * Pins the default photo load window: 2 × 365 = 730 days.
 */
#include "ui/PhotoLibraryViewModel.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;

TEST(PhotoLibraryViewModelTest, LoadsTwoYearsOfPhotosWithoutPaging) {
    EXPECT_EQ(ui::PhotoLibraryViewModel::defaultPhotosLoadDays, 730);
}
