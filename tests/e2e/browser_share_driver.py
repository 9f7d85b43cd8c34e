#!/usr/bin/env python3
"""Drives headless Chromium through a share's page, for the browser share end-to-end test.

  upload URL FILE...      picks the files on the page, sends them and prints the outcome
  download URL DIR COUNT  downloads each listed file into DIR
  status URL              prints the HTTP status of URL (no browser; certificate not checked)

Prints "result <class> <text>" or "downloaded <seconds>"; certificate errors are accepted for
this test only. Every wait is bounded.
"""
import os
import ssl
import sys
import time
import urllib.error
import urllib.request

WAIT_SECONDS = 240


def browser(download_dir=None):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--ignore-certificate-errors", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--lang=en-US", "--window-size=412,900"):
        options.add_argument(arg)
    if download_dir:
        options.add_experimental_option("prefs", {
            "download.default_directory": download_dir,
            "download.prompt_for_download": False,
            "profile.default_content_setting_values.automatic_downloads": 1,
        })
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(60)
    if download_dir:
        driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": download_dir})
    return driver


def wait_for(condition, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return None


def upload(url, files):
    from selenium.webdriver.common.by import By

    driver = browser()
    try:
        driver.get(url)
        picker = wait_for(lambda: driver.find_elements(By.ID, "pick-files"), 30)
        if not picker:
            print("result error no-picker", flush=True)
            return 1
        # The page fills its texts once it has read the share: wait for the picker's label.
        wait_for(lambda: driver.find_element(By.ID, "pick-files-text").text, 30)
        picker[0].send_keys("\n".join(files))
        send = driver.find_element(By.ID, "send")
        wait_for(lambda: send.is_enabled(), 30)
        started = time.monotonic()
        send.click()
        status = driver.find_element(By.ID, "status")
        done = wait_for(lambda: status.get_attribute("class") in ("ok", "error"))
        elapsed = time.monotonic() - started
        print("result %s %s" % (status.get_attribute("class") or "none", status.text), flush=True)
        print("seconds %.3f" % elapsed, flush=True)
        return 0 if done else 1
    finally:
        driver.quit()


def download(url, directory, count):
    from selenium.webdriver.common.by import By

    driver = browser(directory)
    try:
        driver.get(url)
        links = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#download-list a"), 30)
        if not links or len(links) != count:
            print("result error links %d" % (len(links or [])), flush=True)
            return 1
        started = time.monotonic()
        for link in links:
            link.click()
        def finished():
            names = os.listdir(directory)
            return len(names) == count and not any(n.endswith(".crdownload") for n in names)
        ok = wait_for(finished)
        print("seconds %.3f" % (time.monotonic() - started), flush=True)
        print("result %s downloaded" % ("ok" if ok else "error"), flush=True)
        return 0 if ok else 1
    finally:
        driver.quit()


def status(url):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    try:
        with urllib.request.urlopen(url, context=context, timeout=20) as answer:
            print("status %d" % answer.status, flush=True)
    except urllib.error.HTTPError as e:
        print("status %d" % e.code, flush=True)
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "upload":
        return upload(argv[2], argv[3:])
    if len(argv) == 5 and argv[1] == "download":
        return download(argv[2], argv[3], int(argv[4]))
    if len(argv) == 3 and argv[1] == "status":
        return status(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
