# SPDX-License-Identifier: MIT
include $(sort $(wildcard $(BR2_EXTERNAL_QZDYNLOG_PATH)/package/*/*.mk))
