/* zanitcore_model.h - the in-memory model database of the core services
 * stand-in, with a plain C interface through which a host, a test, a tool
 * or any foreign-function interface builds a model for the library's
 * duplicate removal (di_deldup).
 *
 * Conventions
 *  1. Ids. Entity ids are positive and ascend in creation order: the first
 *     entity is 1, the next 2, and so on; a cleared model starts again at
 *     1. Ids are never reused; a deleted entity keeps its id but is no
 *     longer live.
 *  2. Results. Functions that take an id return 0 on success and -1 when
 *     no entity has that id (or an argument is null). Functions that add
 *     an entity return its id, or -1 for a bad size or a null array.
 *  3. Geometry is copied: the caller keeps its arrays.
 *  4. Lifetime. The database lives as long as the process; zmdb_clear
 *     empties it. di_deldup deletes entities (they stop being live) and
 *     changes nothing else.
 *  5. Threads. The database is not thread-safe: drive it and run
 *     di_deldup from one thread at a time.
 *
 * What the library's model operations report, in terms of this interface:
 *  - srfddg: the Tolerance (zmdb_set_tolerance).
 *  - lastid: the highest id created (zmdb_last_id).
 *  - entsta: 1 for a live entity, else 0.
 *  - egclty: the geometry class (zmdb_set_class); error -1 for an unknown
 *    id.
 *  - eattc: the eattc result (zmdb_set_eattc_result); -1 for an unknown id.
 *  - eopen: type and sub-type codes (zmdb_set_type) and a geometry
 *    reference; error -1 for an unknown or deleted entity.
 *  - uget: the entity's first point (a point's coordinates).
 *  - db_att_get_n: the numbered attributes (zmdb_set_attribute); 0 for
 *    any attribute never set.
 *  - evism: the four visual values (zmdb_set_visual).
 *  - distd: the Euclidean distance.
 *  - edelet: the entity is no longer live.
 *  - CompCurve, CompSurface: groups of coincident curves and surfaces
 *    within the Tolerance (see doc/model_db.md). */
#ifndef ZANITCORE_MODEL_H
#define ZANITCORE_MODEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Removes every entity; the Tolerance becomes 0. */
void zmdb_clear(void);
/* The Tolerance, in model units, that srfddg reports. Any double is
 * taken as it is. */
void zmdb_set_tolerance(double tolerance);
double zmdb_tolerance(void);

/* New entities are live, with attributes 0, visual values 0, type and
 * sub-type 0, an eattc result of 0 and the geometry class 0 (point), 2
 * (curve) or 4 (surface). Each returns the new id, or -1 for a bad size
 * or a null array. */
int zmdb_add_point(double x, double y, double z);
/* A curve: npoints >= 1 points (its control polygon), xyz[3*k .. 3*k+2]. */
int zmdb_add_curve(const double* xyz, int npoints);
/* A surface: a grid of nu x nv points (nu, nv >= 1), point (i, j) at
 * xyz[3*(j*nu + i)], i along u. */
int zmdb_add_surface(const double* xyz, int nu, int nv);

/* The geometry class that egclty reports: 0 point, 1 and 2 curves, 3 and
 * 4 surfaces; any other value is stored and reported as it is. */
int zmdb_set_class(int id, int geom_class);
/* The type and sub-type codes that eopen reports. */
int zmdb_set_type(int id, int type, int subtype);
/* Sets attribute number to value (db_att_get_n reports it). */
int zmdb_set_attribute(int id, int number, int value);
/* The four visual values that evism reports. */
int zmdb_set_visual(int id, const short visual[4]);
/* The result that eattc reports for the entity (0: eligible). */
int zmdb_set_eattc_result(int id, int result);
/* live 0: the entity takes no part (as after edelet); non-zero: live. */
int zmdb_set_live(int id, int live);
/* 1 when the id names a live entity, else 0. */
int zmdb_is_live(int id);
/* Writes up to capacity live ids, ascending; returns how many are live. */
int zmdb_live_ids(int* ids, int capacity);
/* Highest id created so far (0 for an empty model). */
int zmdb_last_id(void);
/* The number of points of the entity (1 for a point, nu * nv for a
 * surface), or -1 for an unknown id. */
int zmdb_point_count(int id);
/* Copies up to capacity of the entity's points (3 doubles each) into xyz
 * and returns its number of points, or -1 for an unknown id. */
int zmdb_get_points(int id, double* xyz, int capacity);

#ifdef __cplusplus
}
#endif

#endif
