// Result codes of the demo-mode recorder and reader. Codes below 100 concern one line of a
// recording, which is skipped; codes from 101 stop the operation.
#pragma once

#define DM_RC_SUCCESS 0
#define DM_RC_ERR_COPY_DS 101
#define DM_RC_ERR_REG_OPEN 102
#define DM_RC_ERR_REG_SET_VALUE 103
#define DM_RC_ERR_REG_DELETE_VALUE 104
#define DM_RC_ERR_WRITE 105
#define DM_RC_ERR_MEMORY 106
#define DM_RC_ERR_OPEN 107
#define DM_RC_ERR_CAP_DUPLEX 108
#define DM_RC_ERR_LINE 200
#define DM_RC_ERR_LINE_START 201
#define DM_RC_ERR_LINE_SCANNER_ID 202
#define DM_RC_ERR_LINE_DG 11
#define DM_RC_ERR_LINE_DAT 12
#define DM_RC_ERR_LINE_MSG 13
#define DM_RC_ERR_LINE_CAP 14
#define DM_RC_ERR_LINE_ITEM_TYPE 15
#define DM_RC_ERR_LINE_IMAGEMEMXFER 17
