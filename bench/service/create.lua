-- One reminder per request, as the desktop client sends it.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{\n    "description": "bench",\n    "title": "bench reminder",\n    "trigger_date": null,\n    "trigger_time": "09:05:00"\n}\n'
