// The walks of an audit's roots, one after another. Roots may overlap, lexically (see
// path_spelling.h): one may be another spelled otherwise ("t", "t/" and "./t"), or lie in another
// ("t/sub" in "t"). A root that is an earlier one spelled otherwise is not walked again. Where one
// lies in another, both are walked, since the outer walk may not enter the inner root (a link it
// does not follow, an exclusion, another file system, a directory it cannot open), but what both
// walks meet (a new file, a directory that cannot be opened, a link passed over, a loop) is handed
// over by the first alone, so that it is reported and counted once.
#ifndef DRAVIK_AUDIT_ROOTS_H
#define DRAVIK_AUDIT_ROOTS_H

#include <functional>

#include "audit_stream.h"
#include "tree_options.h"
#include "walk_jobs.h"

// Walks the audit roots of `options` against the check lines in `named`, handing their jobs to
// `submit` in walk order; `before_directory`, when given, is called before each root and before
// each directory is opened.
void walk_audit_roots(const tree_options& options, audit_stream& named, const job_sink& submit,
                      const std::function<void()>& before_directory);

#endif
