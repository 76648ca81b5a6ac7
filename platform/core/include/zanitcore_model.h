/* zanitcore_model.h - the in-memory model database of the core services
 * stand-in, with a plain C interface through which a host, a test or a
 * tool builds a model for the library's duplicate removal.
 *
 * Entity ids are positive and ascend in creation order; a cleared model
 * starts again at 1. Functions that take an id return 0 on success and -1
 * when no entity has that id. The database is not thread-safe. */
#ifndef ZANITCORE_MODEL_H
#define ZANITCORE_MODEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Removes every entity; the Tolerance becomes 0. */
void zmdb_clear(void);
void zmdb_set_tolerance(double tolerance);
double zmdb_tolerance(void);

/* New entities are live, with attributes 0, visual values 0, type and
 * sub-type 0, an eattc result of 0 and the geometry class 0 (point), 2
 * (curve) or 4 (surface). Each returns the new id, or -1 for a bad size. */
int zmdb_add_point(double x, double y, double z);
/* A curve: npoints >= 1 points (its control polygon), xyz[3*k .. 3*k+2]. */
int zmdb_add_curve(const double* xyz, int npoints);
/* A surface: a grid of nu x nv points (nu, nv >= 1), point (i, j) at
 * xyz[3*(j*nu + i)], i along u. */
int zmdb_add_surface(const double* xyz, int nu, int nv);

int zmdb_set_class(int id, int geom_class);
int zmdb_set_type(int id, int type, int subtype);
int zmdb_set_attribute(int id, int number, int value);
int zmdb_set_visual(int id, const short visual[4]);
/* The result that eattc reports for the entity (0: eligible). */
int zmdb_set_eattc_result(int id, int result);
int zmdb_set_live(int id, int live);
/* 1 when the id names a live entity, else 0. */
int zmdb_is_live(int id);
/* Writes up to capacity live ids, ascending; returns how many are live. */
int zmdb_live_ids(int* ids, int capacity);
/* Highest id created so far (0 for an empty model). */
int zmdb_last_id(void);

#ifdef __cplusplus
}
#endif

#endif
