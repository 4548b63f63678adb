/*
 * Gives the maximum text length of each update-window field constant, and 0 for any value that is
 * not a known field.
 */
#include "app/UpdateWindow.h"

int FieldMaxLength(int field) {
    switch (field) {
        case FIELD_STATUS: return 25;
        case FIELD_SYSTEM_TYPE: return 20;
        case FIELD_SYSTEM_VERSION: return 20;
        case FIELD_FILE_NAME: return 60;
        case FIELD_FILE_TYPE: return 24;
        case FIELD_FILE_VERSION: return 20;
        default: return 0;
    }
}
