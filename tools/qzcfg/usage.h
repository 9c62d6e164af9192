// The text of qzcfg --help.
#ifndef QZCFG_USAGE_H
#define QZCFG_USAGE_H

namespace qzcfg {

const char *usage_text();

}  // namespace qzcfg

#endif
