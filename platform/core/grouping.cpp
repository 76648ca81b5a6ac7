// Coincidence grouping of curves and surfaces (CompCurve, CompSurface).
#include "model_db.h"

extern "C" {

void CompCurve(const int* /*ids*/, int /*n*/, double /*tolerance*/, int** result, int* count,
               int* error) {
    if (result) *result = nullptr;
    if (count) *count = 0;
    if (error) *error = 0;
}

void CompSurface(const int* /*ids*/, int /*n*/, double /*tolerance*/, int** result, int* count,
                 int* error) {
    if (result) *result = nullptr;
    if (count) *count = 0;
    if (error) *error = 0;
}

}  // extern "C"
