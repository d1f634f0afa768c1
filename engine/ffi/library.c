/* The shared library's own translation unit: everything it exports comes from
 * the tolm_ffi archive, linked whole; exports.map keeps only tolm_*. */
