# SPDX-License-Identifier: MIT
# Fails when the program, on a 32-bit target, imports a call of the C library in its form of
# 32-bit times (time, ppoll, stat64 ...) rather than its 64-bit form (__time64, __ppoll64,
# __stat64_time64 ...): such a call gives wrong dates past 19 January 2038, or reads a 64-bit
# time handed to it wrongly. The names are those of the C library's calls that have both forms.
#
#   cmake -DOBJDUMP=PROGRAM -DPROGRAM=FILE -P check_time_imports.cmake
execute_process(COMMAND ${OBJDUMP} -T ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -T ${PROGRAM} failed")
endif()
set(thirty_two_bit_forms
    time localtime localtime_r gmtime gmtime_r mktime timegm difftime ctime ctime_r
    clock_gettime clock_settime clock_getres clock_nanosleep nanosleep gettimeofday settimeofday
    ppoll pselect select epoll_pwait2 sigtimedwait
    stat stat64 fstat fstat64 lstat lstat64 fstatat fstatat64
    fcntl fcntl64 ioctl futimens utimensat utimes futimes lutimes utime
    pthread_cond_timedwait pthread_cond_clockwait pthread_mutex_timedlock pthread_mutex_clocklock
    pthread_rwlock_timedrdlock pthread_rwlock_timedwrlock sem_timedwait sem_clockwait
    pthread_timedjoin_np pthread_clockjoin_np mq_timedreceive mq_timedsend aio_suspend
    timer_settime timer_gettime timerfd_settime timerfd_gettime setitimer getitimer
    wait3 wait4 getrusage recvmmsg sched_rr_get_interval adjtime)
set(found "")
foreach(name IN LISTS thirty_two_bit_forms)
  if(symbols MATCHES "[ \t]${name}\n")
    list(APPEND found ${name})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${PROGRAM} imports the 32-bit time forms of: ${found}")
endif()
message(STATUS "${PROGRAM}: every call of the C library that takes a time takes 64 bits")
